# Values a timeline of doses leaves out, whatever the pass computed: the
# extrapolation to infinity of a dose that the next dose interrupts, and
# everything but the troughs of an interval sampled only at its troughs.
# Each mask is one reason for a set of parameters over a set of profiles,
# kept as such beside the long table of reasons (a study of 10^5 subjects
# and 7 doses would otherwise hold millions of rows of one sentence), and
# spread into rows only when the reasons are read.
#
# A mask: `reason`, the masked `parameter` codes, and for each of them the
# `profiles` it applies to (those where the parameter applies at all).

interrupted_reason <- paste("the next dose interrupts the curve to infinity",
                            "(dosing_rules(interrupted = \"report\") reports it)")
trough_only_reason <- "only troughs were sampled in this dose interval"

# The masks of the parameters of a study of a timeline of doses. A profile
# with only troughs is explained by that alone.
timeline_masks <- function(params, record, dosing, settings, applies) {
  trough_only <- trough_only_profiles(record, dosing,
                                      settings$dosing$predose_window %||% 0)
  interrupted <- interrupted_profiles(dosing, settings$dosing) & !trough_only
  masks <- list(
    new_mask(trough_only_reason, setdiff(names(params), trough_parameters),
             trough_only, applies),
    new_mask(interrupted_reason, intersect(names(params), extrapolated_codes),
             interrupted, applies)
  )
  Filter(function(mask) length(mask$parameter) > 0, masks)
}

new_mask <- function(reason, codes, profiles, applies) {
  if (!any(profiles)) codes <- character(0)
  list(reason = reason, parameter = codes,
       profiles = lapply(codes, function(code) {
         which(profiles & (applies[[code]] %||% TRUE))
       }))
}

# The parameters with their masked values NA.
apply_masks <- function(params, masks) {
  for (mask in masks) {
    for (j in seq_along(mask$parameter)) {
      params[[mask$parameter[[j]]]][mask$profiles[[j]]] <- NA
    }
  }
  params
}

# The profiles whose value of `code` a mask explains, as flags.
masked_profiles <- function(masks, code, n) {
  if (length(masks) == 0) return(FALSE)
  out <- logical(n)
  for (mask in masks) {
    j <- match(code, mask$parameter)
    if (!is.na(j)) out[mask$profiles[[j]]] <- TRUE
  }
  out
}

# The masks as rows of reasons (profile, parameter, reason), for `codes`
# only when given.
mask_rows <- function(masks, codes = NULL) {
  pieces <- lapply(masks, function(mask) {
    keep <- if (is.null(codes)) seq_along(mask$parameter) else
      which(mask$parameter %in% codes)
    profiles <- mask$profiles[keep]
    list(profile = unlist(profiles, use.names = FALSE),
         parameter = rep(mask$parameter[keep], lengths(profiles)),
         reason = rep(mask$reason, sum(lengths(profiles))))
  })
  field <- function(name, empty) {
    values <- lapply(pieces, `[[`, name)
    if (length(values) == 0) empty else unlist(values, use.names = FALSE)
  }
  list(profile = as.integer(field("profile", integer(0))),
       parameter = as.character(field("parameter", character(0))),
       reason = as.character(field("reason", character(0))))
}

# The masks of a part of the profiles (`profiles`, renumbered from 1 plus
# `offset`), for combining results.
renumber_masks <- function(masks, profiles, offset) {
  lapply(masks, function(mask) {
    mask$profiles <- lapply(mask$profiles, function(p) {
      at <- match(p, profiles)
      at[!is.na(at)] + offset
    })
    mask
  })
}

# The profiles whose curve to infinity a next dose interrupts, unless the
# user asked for their extrapolation anyway.
interrupted_profiles <- function(dosing, rules) {
  n <- length(dosing$route)
  if (is.null(dosing$next_dose) || identical(rules$interrupted, "report")) {
    return(logical(n))
  }
  rep_len(!is.na(dosing$next_dose), n)
}

# The doses of a timeline whose interval holds no sample but its troughs
# (at its dose time, at the next dose, and at whole multiples of tau
# between them, where a missed dose would have been given): their peak and
# areas are unknown, whatever the straight line between the troughs would
# say. A trough may be drawn up to `window` early, as at a dose.
trough_only_profiles <- function(record, dosing, window) {
  n <- length(record$sizes)
  if (is.null(dosing$next_dose)) return(logical(n))
  inputs <- record_pass_inputs(record)
  profile <- rep.int(seq_len(n), diff(inputs$offsets))
  after_dose <- inputs$time - rep_len(dosing$dose_time, n)[profile]
  end <- rep_len(dosing$next_dose - dosing$dose_time, n)
  end[is.na(end)] <- Inf
  tolerance <- contract()$time_tolerance
  between <- after_dose > tolerance & after_dose < end[profile] - tolerance
  tau <- rep_len(dosing$tau %||% NA_real_, n)[profile]
  to_trough <- tau * ceiling((after_dose - tolerance) / tau) - after_dose
  missed_trough <- !is.na(tau) & to_trough <= window + tolerance
  tabulate(profile[between & !missed_trough], n) == 0 &
    diff(inputs$offsets) > 0
}
