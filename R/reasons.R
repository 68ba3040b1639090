# Why a value is missing, per profile and parameter: a small long table
# kept in the result (profile, parameter, reason), from which `note`, the
# counts of print() and PPREASND of as_pp() are read. A missing value is
# explained by the first of its registry `needs` that the profile lacks
# (samples, a positive concentration, a terminal phase, a dose), else by
# the reason its computation gave (a zero denominator). Remarks on values
# that were computed by a convention worth knowing join the table too.

#' Why parameters are missing
#'
#' One row per profile and parameter that [nca()] could not compute, with
#' the reason, and per value computed by a convention a reviewer should
#' know of (such as a CTROUGH interpolated towards a later zero).
#'
#' @param fit A result of [nca()].
#' @return A data frame: the `by` columns, `PPTESTCD`, `reason` and `kind`
#'   (`"missing"` for the reason of a missing value, `"remark"` for a remark
#'   on a computed one), in the order of the rows of `fit`.
#' @seealso [nca()], [as_pp()].
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject")
#' head(nca_reasons(fit))
#' @export
nca_reasons <- function(fit) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  reasons <- fit_reasons(fit)
  by <- attr(fit, "nca")$by
  out <- c(lapply(unclass(fit)[by], `[`, reasons$row),
           list(PPTESTCD = reasons$parameter, reason = reasons$reason,
                kind = ifelse(reasons$remark, "remark", "missing")))
  structure(out, class = "data.frame",
            row.names = .set_row_names(length(reasons$row)))
}

# The reasons of the rows of `fit` (a result or a part of one): `row` is
# the row of `fit`, in row order.
fit_reasons <- function(fit, codes = NULL) {
  table <- attr(fit, "reasons")
  masked <- mask_rows(attr(table, "masks"), codes)
  listed <- if (is.null(codes)) TRUE else table$parameter %in% codes
  profile <- c(table$profile[listed], masked$profile)
  parameter <- c(table$parameter[listed], masked$parameter)
  row <- match(profile, row_profiles(fit))
  keep <- which(!is.na(row))
  keep <- keep[order(row[keep], match(parameter[keep], names(fit)))]
  list(row = row[keep], parameter = parameter[keep],
       reason = c(table$reason[listed], masked$reason)[keep],
       remark = c(table$remark[listed], logical(length(masked$profile)))[keep])
}

# Reasons collected while the parameters are computed.
reason_book <- function() {
  entries <- list()
  add <- function(code, rows, text, remark) {
    # which() takes a vector of the mask's length: asked only of a mask
    # that holds some profile.
    if (!any(rows, na.rm = TRUE)) return(invisible())
    rows <- which(rows)
    if (length(rows) > 0) {
      entries[[length(entries) + 1L]] <<- list(code = code, rows = rows,
                                               text = text, remark = remark)
    }
  }
  list(
    explain = function(code, rows, text) add(code, rows, text, FALSE),
    remark = function(code, rows, text) add(code, rows, text, TRUE),
    entries = function() entries
  )
}

# What each profile lacks, as the texts that explain it.
profile_causes <- function(code, cmax_excluded, lz_excluded, dosing,
                           terminal, last_sample) {
  notes <- contract()$notes
  text <- rep(NA_character_, length(code))
  noted <- which(code != 0)
  if (length(noted) > 0) {
    n <- length(code)
    text[noted] <- note_text(code[noted], cmax_excluded[noted],
                             lz_excluded[noted],
                             rep_len(dosing$route, n)[noted],
                             rep_len(terminal$min_points, n)[noted],
                             rep_len(terminal$start_after, n)[noted])
  }
  # Only noted profiles have a text: the others need no look.
  only <- function(codes) {
    dropped <- noted[!code[noted] %in% notes[codes]]
    if (length(dropped) == 0) return(text)
    text[dropped] <- NA_character_
    text
  }
  # Assigned only where there is something to say: the texts are not copied
  # to change nothing.
  tail <- text
  if (length(noted) > 0) {
    tail[noted] <- paste("past the last sample, where extrapolation needs a",
                         "terminal phase:", text[noted])
  }
  at_dose <- which(last_sample == 0)
  if (length(at_dose) > 0) tail[at_dose] <- "no sample after the dose time"
  no_samples <- c("no_samples", "empty_interval")
  list(
    samples = only(no_samples),
    positive = only(c(no_samples, "no_positive")),
    terminal = text,
    tail = tail,
    dose = dose_causes(dosing$dose, length(code))
  )
}

# Why a value that needs a dose has none: no dose, or a placebo's 0.
dose_causes <- function(dose, n) {
  # A study whose every profile has a dose gives no cause.
  if (is.null(dose) || !anyNA(dose) && !any(dose == 0)) return(NULL)
  dose <- rep_len(dose, n)
  text <- rep(NA_character_, n)
  text[is.na(dose)] <- "no dose"
  text[which(dose == 0)] <- "placebo: the dose is 0"
  text
}

# Why a profile has no terminal phase, from the pass's note code and the
# bounds the pass applied.
note_text <- function(code, cmax_excluded, lz_excluded, route, min_points,
                      start_after) {
  notes <- contract()$notes
  fixed <- c(
    no_positive = "no positive concentration",
    no_lambda = "no terminal window with a positive lambda_z",
    chosen_too_few = "the chosen terminal phase has fewer than 2 positive samples",
    chosen_no_lambda = "the chosen terminal samples give no positive lambda_z",
    no_samples = "no samples after the dose (after exclusions and the BLQ rules)",
    empty_interval = "no samples in the dosing interval"
  )
  text <- unname(fixed[code_names(code, notes)])
  few <- code == notes[["few_points"]]
  if (any(few)) {
    # The bounds in effect say why the points are too few.
    bounds <- paste0(
      ifelse(lz_excluded[few], " and not excluded from lambda_z", ""),
      ifelse(is.finite(start_after[few]), " and after start_after", ""),
      ifelse(route[few] == "infusion", " and from the end of the infusion", "")
    )
    text[few] <- sprintf("fewer than %d points %s Cmax%s", min_points[few],
                         ifelse(cmax_excluded[few], "after", "from"), bounds)
  }
  text
}

# The analyst chose a terminal phase whose samples are gone (BLQ, pre-dose,
# excluded): the profile gets none, and the analyst is told which it is.
warn_vanished_choices <- function(code, keys) {
  chosen_too_few <- code == contract()$notes[["chosen_too_few"]]
  if (!any(chosen_too_few, na.rm = TRUE)) return(invisible())
  vanished <- which(chosen_too_few)
  shown <- vapply(utils::head(vanished, 3), describe_profile, "", keys = keys)
  more <- length(vanished) - length(shown)
  warn_arg(paste("The terminal phase chosen for %s %s%s (by `lambda_z$ranges`",
                 "or `lambda_z$include`) has fewer than 2 positive samples:",
                 "no lambda_z."),
           if (length(vanished) == 1) "profile" else "profiles",
           paste(shown, collapse = "; "),
           if (more > 0) sprintf(" and %d more", more) else "")
}

# Values computed by a convention that a reviewer should see.
remark_values <- function(params, figures, book) {
  # A remark's mask is made only when some profile has its flag.
  if (!is.null(params$CTROUGH)) {
    towards_zero <- figures("ctau_towards_zero") == 1
    if (any(towards_zero)) {
      book$remark("CTROUGH", towards_zero & !is.na(params$CTROUGH),
                  "CTROUGH interpolated linearly from TLST to a later zero sample")
    }
  }
  if (!is.null(params$AUCTAU)) {
    carried <- figures("ctau_carried") == 1
    for (code in if (any(carried)) c("AUCTAU", "CTROUGH")) {
      book$remark(code, carried & !is.na(params[[code]]),
                  "the last sample's concentration carried to tau (end_tolerance)")
    }
  }
  if (!is.null(params$MRTICLST)) {
    book$remark("MRTICLST", !is.na(params$MRTICLST) & params$MRTICLST < 0,
                "MRTICLST is negative: the samples end too soon after the infusion")
  }
}

# The long table of reasons, ordered by profile and then by column.
reason_table <- function(params, causes, book, applies, masks = list()) {
  entries <- book$entries()
  # Most studies have every value: one look at them all says so.
  if (length(entries) == 0L && !anyNA(params, recursive = TRUE)) {
    return(no_reasons(masks))
  }
  entry_codes <- as.character(lapply(entries, `[[`, "code"))
  explained <- which(vapply(params, anyNA, logical(1)) |
                       names(params) %in% entry_codes)
  if (length(explained) == 0) return(no_reasons(masks))
  n <- length(params[[1]])
  pieces <- lapply(explained, function(j) {
    code <- names(params)[[j]]
    value <- params[[code]]
    rows <- which(is.na(value) & (applies[[code]] %||% TRUE) &
                    !masked_profiles(masks, code, n))
    reason <- rep(NA_character_, length(rows))
    for (need in parameter_needs(code)) {
      cause <- causes[[need]]
      if (is.null(cause)) next
      open <- is.na(reason)
      reason[open] <- cause[rows[open]]
    }
    remarks <- integer(0)
    remark_text <- character(0)
    for (entry in entries[entry_codes == code]) {
      if (entry$remark) {
        remarks <- c(remarks, entry$rows)
        remark_text <- c(remark_text, rep(entry$text, length(entry$rows)))
      } else {
        # The entry's profiles as a mask: no table of them to look in.
        hit <- logical(n)
        hit[entry$rows] <- TRUE
        open <- is.na(reason) & hit[rows]
        reason[open] <- entry$text
      }
    }
    reason[is.na(reason)] <- "could not be computed"
    list(profile = c(rows, remarks), column = rep(j, length(rows) + length(remarks)),
         reason = c(reason, remark_text),
         remark = rep(c(FALSE, TRUE), c(length(rows), length(remarks))))
  })
  field <- function(name) unlist(lapply(pieces, `[[`, name), use.names = FALSE)
  profile <- as.integer(field("profile"))
  column <- as.integer(field("column"))
  reason <- as.character(field("reason"))
  remark <- as.logical(field("remark"))
  # Pieces whose profiles already rise (one column, say) are in order.
  if (is.unsorted(profile)) {
    o <- order(profile, column)
    profile <- profile[o]
    column <- column[o]
    reason <- reason[o]
    remark <- remark[o]
  }
  reasons_frame(profile, names(params)[column], reason, remark, masks)
}

# `remark` tells a remark on a computed value from the reason of a missing
# one; the masks (see masks.R) come along.
reasons_frame <- function(profile, parameter, reason, remark, masks = list()) {
  out <- list(profile = profile, parameter = parameter, reason = reason,
              remark = remark)
  attributes(out) <- list(names = names(out), class = "data.frame",
                          row.names = .set_row_names(length(profile)),
                          masks = masks)
  out
}

# The table of no reasons, with the masks; that without masks is made once.
no_reasons <- function(masks) {
  if (identical(masks, list())) return(empty_reasons)
  reasons_frame(integer(0), character(0), character(0), logical(0), masks)
}

empty_reasons <- reasons_frame(integer(0), character(0), character(0),
                               logical(0))

# Each profile's distinct reasons, joined for display.
joined_reasons <- function(reasons, n) {
  notes <- rep(NA_character_, n)
  masks <- attr(reasons, "masks")
  if (length(.subset2(reasons, "reason")) == 0L && length(masks) == 0L) {
    return(notes)
  }
  join <- function(rows, text) {
    fresh <- is.na(notes[rows])
    # Profiles without a note yet, as are all at the first reason, take it
    # as it is.
    if (all(fresh)) {
      notes[rows] <<- text
      return(invisible())
    }
    notes[rows[fresh]] <<- text
    notes[rows[!fresh]] <<- paste(notes[rows[!fresh]], text, sep = "; ")
  }
  for (text in unique(reasons$reason)) {
    rows <- reasons$profile[reasons$reason == text]
    # Rising profiles, as a table ordered by profile has them, are unique.
    join(if (is.unsorted(rows, strictly = TRUE)) unique(rows) else rows, text)
  }
  for (mask in masks) {
    join(unique(unlist(mask$profiles, use.names = FALSE)), mask$reason)
  }
  notes
}

# The reasons of the parts of a combined result, numbered by the profiles
# of its record: part k's `used` profiles follow those of the parts before.
combine_reasons <- function(parts, used) {
  shift <- cumsum(c(0L, lengths(used)))
  tables <- Map(function(p, profiles, offset) {
    table <- attr(p, "reasons")
    at <- match(table$profile, profiles)
    keep <- !is.na(at)
    list(profile = at[keep] + offset, parameter = table$parameter[keep],
         reason = table$reason[keep], remark = table$remark[keep])
  }, parts, used, shift[seq_along(parts)])
  field <- function(name) unlist(lapply(tables, `[[`, name), use.names = FALSE)
  profile <- as.integer(field("profile"))
  o <- order(profile)
  masks <- unlist(Map(function(p, profiles, offset) {
    renumber_masks(attr(attr(p, "reasons"), "masks"), profiles, offset)
  }, parts, used, shift[seq_along(parts)]), recursive = FALSE)
  reasons_frame(profile[o], as.character(field("parameter"))[o],
                as.character(field("reason"))[o], as.logical(field("remark"))[o],
                masks)
}

# `fit` with new parameter columns after its parameters (before the flags
# and counts), each missing value's reason joined to the result's table of
# reasons and its note. `values` holds the columns by code; `why`, by code
# too, the reason of each value of the rows `profiles`, NA where there is a
# value. `settings` are those of `fit` unless the new values bring some (a
# unit). The preferred units cover the new columns as well.
add_parameters <- function(fit, values, why, profiles = seq_len(nrow(fit)),
                           settings = attr(fit, "nca")) {
  columns <- unclass(fit)
  at <- match(count_columns[[1]], names(columns)) - 1L
  flags <- intersect(flag_registry$code, names(columns)[seq_len(at)])
  before <- setdiff(names(columns)[seq_len(at)], flags)
  table <- c(columns[before], values, columns[flags], columns[count_columns])
  reasons <- with_new_reasons(attr(fit, "reasons"), why, profiles, names(table))
  table$note <- joined_reasons(reasons, nrow(fit))
  settings$columns <- names(table)
  settings$unit_factors <- preferred_factors(settings$units, parameter_columns(
    structure(table, class = "data.frame", row.names = .set_row_names(nrow(fit)))))
  attributes(table) <- c(list(names = names(table)),
                         attributes(fit)[setdiff(names(attributes(fit)),
                                                 c("names", "nca", "reasons"))],
                         list(nca = settings, reasons = reasons))
  table
}

# A table of reasons with those of new parameters, ordered by profile and
# then by column; its masks kept.
with_new_reasons <- function(reasons, why, profiles, columns) {
  new <- lapply(names(why), function(code) {
    missing <- which(!is.na(why[[code]]))
    list(profile = profiles[missing], parameter = rep(code, length(missing)),
         reason = why[[code]][missing])
  })
  field <- function(name) c(reasons[[name]], unlist(lapply(new, `[[`, name)))
  profile <- field("profile")
  parameter <- field("parameter")
  o <- order(profile, match(parameter, columns))
  remark <- c(reasons$remark, logical(length(profile) - length(reasons$remark)))
  reasons_frame(profile[o], parameter[o], field("reason")[o], remark[o],
                attr(reasons, "masks"))
}
