# Renal clearance of urine profiles: the amount recovered over the plasma
# area of the same interval, each urine profile linked to its plasma
# profile by the keys the two results share.

# Columns that tell the specimen, which urine and plasma never share.
specimen_columns <- c("PCSPEC", "SPEC", "specimen")

# `fit` (of nca_urine()) with RENALCL from `plasma` (of nca()).
with_renal_clearance <- function(fit, plasma) {
  info <- attr(fit, "nca")
  plasma_info <- attr(plasma, "nca")
  require_samples(attr(plasma, "record"), "plasma", "renal clearance")
  check_same_time_unit(info$units$time, plasma_info$units$time)
  keys <- setdiff(intersect(info$by, plasma_info$by), specimen_columns)
  link <- plasma_links(fit, plasma, keys)
  check_one_urine_profile(fit, link, setdiff(info$by, c(plasma_info$by,
                                                        specimen_columns)))
  amount_unit <- urine_amount(info$units)$unit
  check_both_units(amount_unit, plasma_info$units$conc)
  window <- info$windows
  area <- plasma_areas(plasma, link, window, keys)
  amount <- fit$RCAMINT
  factor <- litre_units(list(dose = amount_unit, conc = plasma_info$units$conc,
                             time = info$units$time))$factor %||% 1
  clearance <- amount / area$value * factor
  reason <- renal_reasons(link, area, amount, window)
  clearance[!is.na(reason)] <- NA
  info$units$plasma_conc <- plasma_info$units$conc
  add_parameters(fit, list(RENALCL = clearance), list(RENALCL = reason),
                 settings = info)
}

check_same_time_unit <- function(urine, plasma) {
  if (!is.null(urine) && !is.null(plasma) && !identical(urine, plasma)) {
    abort_arg(paste("The urine times are in \"%s\" and those of `plasma` in",
                    "\"%s\": analyse both in one time unit."), urine, plasma)
  }
}

# A clearance of an amount with a unit over an area without one (or the
# other way round) would be a number in no known unit.
check_both_units <- function(amount, plasma) {
  if (is.na(amount) != is.null(plasma)) {
    abort_arg(paste("Renal clearance needs the units of both results or of",
                    "neither: %s."),
              if (is.null(plasma)) "`plasma` has no concentration unit" else
                "the urine amounts have no unit (give nca_units(conc =, volume =))")
  }
}

# Two urine profiles that differ in a key the plasma result lacks (a
# period) cannot share its one profile: the plasma of one of them is not
# there.
check_one_urine_profile <- function(fit, link, extra) {
  linked <- which(!is.na(link))
  twice <- linked[duplicated(link[linked])]
  if (length(extra) == 0 || length(twice) == 0) return(invisible())
  i <- twice[[1]]
  first <- linked[match(link[[i]], link[linked])]
  keys <- unclass(fit)[attr(fit, "nca")$by]
  abort_arg(paste("Urine profiles %s and %s link to the same plasma profile:",
                  "`plasma` has no key %s to tell them apart."),
            describe_profile(keys, first), describe_profile(keys, i),
            paste0("`", extra, "`", collapse = ", "))
}

# The row of `plasma` of each urine profile (NA for none). A urine profile
# that several plasma profiles match is refused: the shared keys do not
# say which of them (a dose number, a period) it belongs to.
plasma_links <- function(fit, plasma, keys) {
  urine_keys <- unclass(fit)[keys]
  plasma_keys <- unclass(plasma)[keys]
  n_plasma <- nrow(plasma)
  if (length(keys) == 0 && n_plasma > 1) {
    abort_arg(paste("`plasma` has %d profiles and shares no key with the urine",
                    "profiles: give both the keys that link them (subject,",
                    "period, analyte)."), n_plasma)
  }
  link <- match_keys(urine_keys, plasma_keys, keys, nrow(fit))
  same <- match_keys(plasma_keys, plasma_keys, keys, n_plasma)
  shared <- same[duplicated(same)]
  ambiguous <- which(link %in% shared)
  if (length(ambiguous) > 0) {
    i <- ambiguous[[1]]
    rows <- which(same == link[[i]])
    others <- setdiff(attr(plasma, "nca")$by, keys)
    abort_arg(paste("Urine profile %s matches %d plasma profiles, which differ",
                    "in %s: give the urine profiles %s as well."),
              describe_profile(urine_keys, i), length(rows),
              paste0("`", others, "`", collapse = ", "),
              if (length(others) > 1) "those keys" else "that key")
  }
  link
}

# The plasma area over each linked urine profile's window, with the time
# of the plasma profile's last sample and the reason of a missing area.
plasma_areas <- function(plasma, link, window, keys) {
  n <- length(link)
  out <- list(value = rep(NA_real_, n), last = rep(NA_real_, n),
              reason = rep(NA_character_, n))
  linked <- which(!is.na(link))
  if (length(linked) == 0) return(out)
  windows <- unique(data.frame(start = window$start[linked], end = window$end[linked]))
  asked <- c(lapply(unclass(plasma)[keys], `[`, link[linked]),
             list(start = window$start[linked], end = window$end[linked]))
  # The plasma's own messages were told when it was analysed: not again.
  areas <- suppressMessages(if (length(keys) == 0) {
    stats::update(plasma, partial = windows, intervals = NULL)
  } else {
    stats::update(plasma, intervals = unique(as.data.frame(asked)))
  }, classes = "quenfold_message")
  partial <- attr(areas, "nca")$partial
  column <- partial$name[match(paste(window$start, window$end),
                               paste(partial$start, partial$end))]
  # The analysis again holds the profiles of `plasma`, perhaps in another
  # order (`plasma` may be a part of a result): matched by all their keys.
  by <- attr(plasma, "nca")$by
  row <- match_keys(lapply(unclass(plasma)[by], `[`, link), unclass(areas)[by],
                    by, n)
  columns <- unique(column[linked])
  areas_table <- matrix(unlist(unclass(areas)[columns], use.names = FALSE),
                        ncol = length(columns))
  out$value[linked] <- areas_table[cbind(row[linked], match(column[linked], columns))]
  reasons <- fit_reasons(areas, columns)
  at <- match(paste(row[linked], column[linked]),
              paste(reasons$row, reasons$parameter))
  out$reason[linked] <- reasons$reason[at]
  out$last <- last_sample_times(attr(areas, "record"))[row_profiles(areas)][row]
  out
}

# Why RENALCL is missing for each urine profile; NA where it is not.
renal_reasons <- function(link, area, amount, window) {
  span <- sprintf("%s to %s", format_number(window$start), format_number(window$end))
  reason <- rep(NA_character_, length(link))
  set <- function(which, text) {
    fresh <- which & is.na(reason)
    reason[fresh] <<- text[fresh]
  }
  n <- length(link)
  set(is.na(link), rep("no plasma profile has the keys of this urine profile", n))
  short <- !is.na(area$last) &
    area$last < window$end - contract()$time_tolerance
  set(short, sprintf("the plasma samples end at %s, before the urine collections (%s)",
                     format_number(area$last), span))
  set(is.na(area$value), sprintf("the plasma AUC from %s is missing (%s)", span,
                                 area$reason))
  set(area$value %in% 0, sprintf("the plasma AUC from %s is 0", span))
  set(is.na(amount), rep("the amount recovered (RCAMINT) is missing", n))
  reason
}
