#' Non-compartmental analysis of urine collections
#'
#' Urine is collected over intervals, not at instants: each row of `data` is
#' one collection, from `start` to `end` (time after the dose), with the
#' concentration of the analyte in it and the volume collected. One profile
#' per combination of the `by` columns (subject, period, analyte, ...).
#'
#' @section Amounts recovered:
#' The amount excreted in a collection is concentration times volume (in the
#' units of [nca_units()], `volume =` giving the volumes' unit: ng/mL times
#' L is 1000 ng). RCAMINT is the amount recovered over all the profile's
#' collections, from the first start to the last end (PPSTINT and PPENINT
#' of its PP record), RCPCINT that amount as a percent of the dose (the
#' fraction excreted, fe; with units, the amount is first converted to the
#' dose's unit) and VOLPK the volume collected. A collection that left a
#' gap (a start after the end of the one before) leaves the amount over the
#' whole span unknown: RCAMINT and RCPCINT are then `NA`, with the gap as
#' reason. The cumulative amounts and fractions per collection are listed
#' by [urine_collections()].
#'
#' @section Excretion rate:
#' Each collection's excretion rate is its amount over its duration, placed
#' at the collection's midpoint. The rates are analysed as [nca()] analyses
#' concentrations after an extravascular dose (a rate of 0 at the dose,
#' areas by `auc_method`, the terminal phase by the best-fit rule of
#' `lambda_z`, on the midpoints): ERMAX is the largest rate and ERTMAX its
#' midpoint, ERLST and ERTLST the last positive rate and its midpoint,
#' AURCLST and AURCALL the areas under the rate curve to the last positive
#' rate and to the last rate, AURCIFO and AURCIFP those extrapolated to
#' infinity with AURCPEO and AURCPEP their extrapolated percents, and LAMZ,
#' LAMZHL and the other fit figures describe the terminal phase of the rate
#' curve.
#'
#' @section Renal clearance:
#' With `plasma` (a result of [nca()] of the same subjects), RENALCL =
#' RCAMINT / AUC over the same interval, the plasma area from the first
#' start to the last end of the collections (the AUCINT [nca()] computes for
#' that window). A urine profile is linked to the plasma profile with the
#' same values of the keys both results have (subject, period, analyte),
#' but for the specimen (`PCSPEC`). RENALCL is `NA`, with its reason, when
#' no plasma profile matches, when the plasma samples end before the last
#' collection does (the plasma area would be extrapolated), when the plasma
#' area is missing, or when the amount is. A urine profile that matches
#' several plasma profiles (its keys do not say which dose) is an error.
#' With the units of both known, RENALCL is in litres per time, as
#' clearances are.
#'
#' @section Refused input:
#' Collections that overlap (one starting before the one before it ends),
#' an end at or before the start, a missing start or end, a missing or
#' negative volume beside a concentration, and a negative concentration are
#' errors naming the profile and the collection. A collection without a
#' concentration counts in `n_missing`: a second record of a collection
#' that another record gives (as ADaM data may hold) drops out; a
#' collection voided and not assayed leaves RCAMINT and RCPCINT unknown
#' (`NA`, with that reason), and one without a volume VOLPK. Times must be
#' numbers of time after the dose.
#'
#' @param data A data frame with one row per urine collection.
#' @param start,end Names of the columns of the collection's start and end,
#'   in time after the dose.
#' @param conc Name of the column of the concentration in the collection.
#' @param volume Name of the column of the volume collected.
#' @param by Names of the columns that identify a profile; `NULL` for one.
#' @param dose `NULL`, one dose for every profile, or the name of a column
#'   holding each profile's dose.
#' @param units Units of the inputs, from [nca_units()] with `volume`.
#' @param plasma `NULL`, or a result of [nca()] of the plasma samples, for
#'   renal clearance.
#' @param ... Settings of the analysis of the rate curve, as for [nca()]:
#'   `auc_method`, `lambda_z`, `flags` (of the fit: R2ADJ and span),
#'   `carry` and `threads`.
#' @return A data frame of class `quenfold_urine` (and `quenfold_nca`), one
#'   row per profile: the `by` and `carry` columns, RCAMINT, RCPCINT (with a
#'   dose), VOLPK, the rate-curve parameters, RENALCL (with `plasma`) and the
#'   counts and `note` of [nca()]. [print()], [summary()][summary.quenfold_nca],
#'   [plot()][plot.quenfold_nca] (the rate curve), [lambda_z_points()],
#'   [nca_reasons()], [as_pp()] (with `PPSPEC` "URINE") and [as_adpp()] read
#'   it as they read a result of [nca()].
#' @seealso [urine_collections()] for the collections, [nca()] for plasma.
#' @examples
#' urine <- data.frame(subject = rep(1:2, each = 4),
#'                     start = c(0, 2, 4, 8), end = c(2, 4, 8, 24),
#'                     conc = c(60, 75, 40, 8, 55, 70, 42, 10),
#'                     volume = c(180, 150, 320, 900, 200, 140, 300, 850))
#' fit <- nca_urine(urine, start = "start", end = "end", conc = "conc",
#'                  volume = "volume", by = "subject", dose = 100,
#'                  units = nca_units(time = "h", conc = "ug/mL", dose = "mg",
#'                                    volume = "mL"))
#' fit
#' urine_collections(fit)
#' @export
nca_urine <- function(data, start, end, conc, volume, by = NULL, dose = NULL,
                      units = NULL, plasma = NULL, ...) {
  curve_settings <- check_rate_settings(list(...))
  for (arg in c("data", "start", "end", "conc", "volume")) {
    if (do.call(missing, list(as.name(arg)))) {
      abort_arg(paste("`%s` is missing: nca_urine() needs `data` and the names",
                      "of its `start`, `end`, `conc` and `volume` columns."), arg)
    }
  }
  data <- check_data(data)
  columns <- list(start = check_column(data, start, "start"),
                  end = check_column(data, end, "end"),
                  conc = check_column(data, conc, "conc"),
                  volume = check_column(data, volume, "volume"))
  by <- check_by(data, by, columns$start, columns$conc)
  clash <- intersect(by, c(columns$end, columns$volume))
  if (length(clash) > 0) {
    abort_arg("`by` must not name the `end` or `volume` column (\"%s\").", clash[[1]])
  }
  units <- resolve_units(data, check_class(units %||% nca_units(),
                                           "quenfold_units", "units",
                                           "nca_units()"))
  dose <- check_dose(data, dose)
  if (!is.null(plasma)) {
    plasma <- check_class(plasma, "quenfold_nca", "plasma", "nca()")
    if (inherits(plasma, c("quenfold_urine", "quenfold_sparse"))) {
      abort_arg(paste("`plasma` must be a result of nca() of each subject's",
                      "plasma samples, not of %s."),
                if (inherits(plasma, "quenfold_urine")) "nca_urine()" else "nca_sparse()")
    }
  }
  collections <- read_collections(data, columns, by, units)
  fit <- rate_curve(data, collections, by, curve_settings, units)
  recovered <- recovered_amounts(collections, profile_doses(data, dose, collections),
                                 units)
  out <- urine_result(fit, collections, recovered, units)
  if (!is.null(plasma)) out <- with_renal_clearance(out, plasma)
  out
}

# The settings of nca() that the rate curve takes; any other is refused,
# since it has no meaning for collections (or is an argument of its own).
rate_curve_settings <- c("auc_method", "lambda_z", "flags", "carry", "threads")

check_rate_settings <- function(settings) {
  if (length(settings) > 0 && (is.null(names(settings)) ||
                               any(!nzchar(names(settings))))) {
    abort_arg("The settings in `...` must be named, as in `auc_method = \"linear\"`.")
  }
  unknown <- setdiff(names(settings), rate_curve_settings)
  if (length(unknown) > 0) {
    abort_arg("`%s` is not a setting of nca_urine(); its rate curve takes %s.",
              unknown[[1]], paste0("`", rate_curve_settings, "`", collapse = ", "))
  }
  settings
}

# The collections sorted by profile and start and checked. Those with a
# concentration (`assayed`) give each one's amount, rate and midpoint
# (`rows` are their rows of `data`); every collection of a profile, assayed
# or not, gives its span, volume, gaps and missing concentrations
# (`profiles`, one value per profile). A record without a concentration of
# a collection that another record gives is a second record of it, and
# drops out; so does a profile without any concentration.
read_collections <- function(data, columns, by, units) {
  keys <- profile_keys(data, by)
  values <- lapply(stats::setNames(nm = names(columns)), function(field) {
    collection_values(.subset2(data, columns[[field]]), field, columns[[field]])
  })
  order <- do.call(order, c(unname(keys), list(values$start, method = "radix")))
  # Records that arrive in order, as most do, are not copied.
  if (is.unsorted(order)) {
    keys <- lapply(keys, `[`, order)
    values <- lapply(values, `[`, order)
  }
  # A void of no volume held nothing to assay: its amount is 0.
  values$conc[is.na(values$conc) & values$volume %in% 0] <- 0
  n <- length(order)
  starts <- profile_starts(keys, n)
  profile <- profile_numbers(starts, n)
  assayed <- !is.na(values$conc)
  kept <- kept_collections(profile, assayed, values)
  tell_empty_profiles(keys, profile, kept$has_conc)
  all <- c(list(keys = keys, rows = order, assayed = assayed), values)
  m <- n
  if (!is.null(kept$rows)) {
    all <- subset_fields(all, kept$rows)
    m <- length(kept$rows)
    starts <- profile_starts(all$keys, m)
    profile <- profile_numbers(starts, m)
  }
  all$profile <- profile
  check_collections(all, columns)
  first <- logical(m)
  first[starts] <- TRUE
  previous_end <- c(NA, all$end[-m])
  check_overlaps(all, first, previous_end)
  all$gap <- !first & all$start > previous_end + contract()$time_tolerance
  all$amount <- all$conc * all$volume * urine_amount(units)$factor
  profiles <- collection_spans(all, starts)
  profiles$n_missing <- kept$n_missing
  sample <- all[c("keys", "rows", "start", "end", "conc", "volume", "profile",
                  "amount")]
  sample_starts <- starts
  if (!all(all$assayed)) {
    sample <- subset_fields(sample, which(all$assayed))
    sample_starts <- profile_starts(sample$keys, length(sample$start))
  }
  c(sample, list(
    rate = sample$amount / (sample$end - sample$start),
    midpoint = (sample$start + sample$end) / 2,
    starts = sample_starts,
    profile_keys = lapply(all$keys, `[`, starts), profiles = profiles,
    every = c(all[c("keys", "profile", "start", "end", "conc", "volume", "amount",
                    "gap")], list(starts = starts))
  ))
}

# The rows of the sorted records that are collections of a profile with a
# concentration (NULL for all of them): a record without a concentration
# goes when it has no times or another record of its collection has one.
kept_collections <- function(profile, assayed, values) {
  n_profiles <- max(profile)
  if (all(assayed)) {
    return(list(rows = NULL, has_conc = rep(TRUE, n_profiles),
                n_missing = integer(n_profiles)))
  }
  n <- length(profile)
  placed <- is.finite(values$start) & is.finite(values$end)
  changes <- function(x) {
    differs <- x[-1L] != x[-n]
    differs | is.na(differs)
  }
  run <- cumsum(c(TRUE, changes(profile) | changes(values$start) | changes(values$end)))
  repeated <- !assayed & (tabulate(run[assayed], run[[n]]) > 0)[run]
  has_conc <- tabulate(profile[assayed], n_profiles) > 0
  list(rows = which((assayed | placed & !repeated) & has_conc[profile]),
       has_conc = has_conc,
       n_missing = tabulate(profile[!assayed], n_profiles)[has_conc])
}

# The profile of each of n sorted rows, from the profiles' first rows.
profile_numbers <- function(starts, n) {
  rep.int(seq_along(starts), diff(c(starts, n + 1L)))
}

# Each field of a list of columns (and of its `keys`) at `rows`.
subset_fields <- function(fields, rows) {
  lapply(fields, function(x) if (is.list(x)) lapply(x, `[`, rows) else x[rows])
}

# A column of start or end times, concentrations or volumes as numbers.
collection_values <- function(x, field, column) {
  if (inherits(x, c("POSIXt", "Date")) || is.character(x)) {
    wanted <- if (field %in% c("start", "end")) {
      "the collections' times as numbers of time after the dose"
    } else {
      sprintf("the %s as numbers",
              if (field == "conc") "concentrations" else "volumes")
    }
    abort_arg("`%s` column `%s` holds %s: give %s.", field, column,
              if (is.character(x)) "text" else "datetimes", wanted)
  }
  check_numeric(x, field)
}

# What every collection of a profile says (the span from the first start
# to the last end, the volume collected, the first gap and the first
# collection without a concentration), one value per profile.
collection_spans <- function(all, starts) {
  n <- length(all$start)
  lasts <- c(starts[-1L] - 1L, n)
  first_per_profile <- function(rows) {
    rows[!duplicated(all$profile[rows])]
  }
  text <- function(rows, template, from, to) {
    out <- rep(NA_character_, length(starts))
    out[all$profile[rows]] <- sprintf(template, format_number(from[rows]),
                                      format_number(to[rows]))
    out
  }
  gap <- first_per_profile(which(all$gap))
  unassayed <- first_per_profile(which(!all$assayed))
  unmeasured <- first_per_profile(which(is.na(all$volume)))
  list(start = all$start[starts], end = all$end[lasts],
       volume = run_sums(all$volume, c(starts - 1L, n)),
       gap = text(gap, "no urine was collected from %s to %s",
                  c(NA, all$end), all$start),
       unassayed = text(unassayed, "the collection from %s to %s has no concentration",
                        all$start, all$end),
       unmeasured = text(unmeasured, "the collection from %s to %s has no volume",
                         all$start, all$end))
}

# Profiles whose every collection lacks a concentration have nothing to
# analyse: said, not silently left out.
tell_empty_profiles <- function(keys, profile, has_conc) {
  empty <- which(!has_conc)
  if (length(empty) == 0) return(invisible())
  if (length(empty) == length(has_conc)) {
    abort_arg("`conc` has no concentration in any collection.")
  }
  first <- match(empty, profile)
  inform_arg("%d profile%s without a concentration in any collection %s no row: %s.",
             length(empty), if (length(empty) > 1) "s" else "",
             if (length(empty) > 1) "have" else "has",
             paste(vapply(utils::head(first, 3), describe_profile, "", keys = keys),
                   collapse = "; "))
}

# Where a collection lies, for messages: its profile and its interval.
describe_collection <- function(sample, i) {
  sprintf("profile %s, collection %s\u2013%s", describe_profile(sample$keys, i),
          format(sample$start[[i]]), format(sample$end[[i]]))
}

check_collections <- function(sample, columns) {
  fail <- function(bad, text) {
    if (any(bad)) abort_arg("%s (%s).", text, describe_collection(sample, which(bad)[[1]]))
  }
  times <- !is.finite(sample$start) | !is.finite(sample$end)
  if (any(times)) {
    i <- which(times)[[1]]
    field <- if (is.finite(sample$start[[i]])) "end" else "start"
    abort_arg("`%s` column `%s` has a missing or non-finite time in profile %s.",
              field, columns[[field]], describe_profile(sample$keys, i))
  }
  fail(sample$end <= sample$start,
       sprintf("A collection must end after it starts (`end` column `%s`)", columns$end))
  fail(sample$assayed & (!is.finite(sample$conc) | sample$conc < 0),
       sprintf("`conc` column `%s` has a negative or non-finite concentration", columns$conc))
  fail(sample$assayed & is.na(sample$volume),
       sprintf("`volume` column `%s` has no volume beside a concentration", columns$volume))
  fail(!is.na(sample$volume) & (!is.finite(sample$volume) | sample$volume < 0),
       sprintf("`volume` column `%s` has a negative or non-finite volume", columns$volume))
}

# Collections of one profile may touch but not overlap: a start before the
# end of the collection before it (or the same collection twice) is refused.
check_overlaps <- function(sample, first, previous_end) {
  overlap <- which(!first & sample$start < previous_end - contract()$time_tolerance)
  if (length(overlap) == 0) return(invisible())
  i <- overlap[[1]]
  abort_arg(paste("Urine collections of profile %s overlap: %s\u2013%s starts",
                  "before %s\u2013%s ends; each interval must be collected once."),
            describe_profile(sample$keys, i), format(sample$start[[i]]),
            format(sample$end[[i]]), format(sample$start[[i - 1L]]),
            format(previous_end[[i]]))
}

# Each profile's dose: NULL without one; a dose column must hold one value
# per profile, with NA or 0 beside it on other rows, as for nca() (a
# profile with only zeros is a placebo).
profile_doses <- function(data, dose, collections) {
  if (is.null(dose)) return(NULL)
  n <- length(collections$starts)
  if (!is.null(dose$value)) return(rep(dose$value, n))
  values <- check_numeric(.subset2(data, dose$column), "dose")
  if (any(values < 0, na.rm = TRUE)) {
    abort_arg("`dose` column `%s` has a negative dose.", dose$column)
  }
  keys <- profile_keys(data, names(collections$keys))
  profile <- match_keys(keys, collections$profile_keys, names(keys), nrow(data))
  given <- !is.na(profile) & !is.na(values) & values > 0
  per_profile <- rep(NA_real_, n)
  per_profile[profile[given]] <- values[given]
  differs <- which(given & values != per_profile[profile])
  if (length(differs) > 0) {
    abort_arg("`dose` column `%s` holds several doses in profile %s.", dose$column,
              describe_profile(keys, differs[[1]]))
  }
  placebo <- unique(profile[!is.na(profile) & values %in% 0])
  per_profile[placebo[is.na(per_profile[placebo])]] <- 0
  per_profile
}

# The amounts recovered per profile (RCAMINT, RCPCINT, VOLPK), with the
# reasons of the missing ones, and the window each profile's collections
# span.
recovered_amounts <- function(collections, dose, units) {
  spans <- collections$profiles
  amount <- run_sums(collections$amount,
                     c(collections$starts - 1L, length(collections$amount)))
  # Urine not collected, or collected and not assayed: the amount over the
  # span is not known.
  unknown <- ifelse(is.na(spans$gap), spans$unassayed, spans$gap)
  amount[!is.na(unknown)] <- NA
  params <- list(RCAMINT = amount)
  reasons <- list(RCAMINT = unknown)
  if (!is.null(dose)) {
    factor <- amount_to_dose(urine_amount(units)$unit, units$dose)
    percent <- 100 * amount * factor / dose
    percent[dose %in% 0] <- NA
    why <- unknown
    why[dose %in% 0] <- "placebo: the dose is 0"
    why[is.na(dose)] <- "no dose"
    reasons$RCPCINT <- why
    params$RCPCINT <- percent
  }
  params$VOLPK <- spans$volume
  reasons$VOLPK <- spans$unmeasured
  list(params = params, reasons = reasons,
       window = list(start = spans$start, end = spans$end), dose = dose)
}

# The rate curve of each profile analysed as nca() analyses concentrations:
# the rates at the midpoints, one sample each.
rate_curve <- function(data, collections, by, curve_settings, units) {
  names <- rate_curve_columns(c(by, curve_settings$carry))
  frame <- c(collections$keys,
             stats::setNames(list(collections$midpoint, collections$rate), names))
  for (column in curve_settings$carry) {
    check_column(data, column, "carry")
    frame[[column]] <- .subset2(data, column)[collections$rows]
  }
  frame <- structure(frame, class = "data.frame",
                     row.names = .set_row_names(length(collections$rate)))
  arguments <- nca_arguments(c(
    list(time = names[[1]], conc = names[[2]], units = nca_units(time = units$time)),
    curve_settings))
  arguments["by"] <- list(by)
  run_nca(frame, arguments, call = NULL)
}

# Names for the midpoint and rate columns that no key or carried column has.
rate_curve_columns <- function(taken) {
  out <- c("midpoint", "excretion_rate")
  while (any(out %in% taken)) out <- paste0(".", out)
  out
}


# The rate curve's figures under the urine codes, in the order of the
# result: the fit's code on the left, the urine code on the right.
rate_curve_codes <- c(
  CMAX = "ERMAX", TMAX = "ERTMAX", CLST = "ERLST", TLST = "ERTLST",
  AUCLST = "AURCLST", AUCALL = "AURCALL", LAMZ = "LAMZ", LAMZHL = "LAMZHL",
  LAMZNPT = "LAMZNPT", LAMZLL = "LAMZLL", LAMZUL = "LAMZUL", R2 = "R2",
  R2ADJ = "R2ADJ", CORRXY = "CORRXY", LAMZSPN = "LAMZSPN", LAMZMTD = "LAMZMTD",
  AUCIFO = "AURCIFO", AUCIFP = "AURCIFP", AUCPEO = "AURCPEO", AUCPEP = "AURCPEP",
  FLGR2ADJ = "FLGR2ADJ", FLGSPAN = "FLGSPAN"
)

# The urine result: the fit of the rate curve renamed, the amounts before
# it, its reasons under the new codes, and the table of collections.
urine_result <- function(fit, collections, recovered, units) {
  settings <- attr(fit, "nca")
  record <- attr(fit, "record")
  # nca() orders the profiles its own way; the amounts follow its order.
  at <- match_keys(record$keys, collections$profile_keys, settings$by,
                   length(record$sizes))
  listed <- collection_table(collections$every, recovered$dose, units,
                             in_order_of_fit(collections$every$profile, at))
  recovered <- lapply(recovered[c("params", "reasons", "window")],
                      function(part) lapply(part, `[`, at))
  columns <- unclass(fit)
  kept <- intersect(names(rate_curve_codes), names(columns))
  params <- c(recovered$params, stats::setNames(columns[kept], rate_curve_codes[kept]))
  late <- late_collections(recovered$window$start)
  for (code in names(late)) params[[code]][!is.na(late[[code]])] <- NA
  counts <- columns[count_columns]
  counts$n_missing <- counts$n_missing + collections$profiles$n_missing[at]
  table <- c(columns[c(settings$by, settings$carry)], params, counts)
  reasons <- urine_reasons(attr(fit, "reasons"), c(recovered$reasons, late))
  table$note <- joined_reasons(reasons, length(at))
  units$time <- settings$units$time
  settings$units <- units
  settings$columns <- names(table)
  settings$title <- "Urine NCA"
  settings$curve <- "excretion rate at midpoints"
  settings$measure <- list(name = "Excretion rate",
                           unit = parameter_units("ERMAX", units))
  settings$windows <- c(list(codes = c("RCAMINT", "RCPCINT", "RENALCL")),
                        recovered$window)
  settings$specimen <- "URINE"
  settings$unit_factors <- preferred_factors(units, names(params)[
    vapply(params, is.numeric, logical(1))])
  structure(table, class = c("quenfold_urine", "quenfold_nca", "data.frame"),
            row.names = .set_row_names(length(at)), nca = settings,
            record = record, reasons = reasons,
            collections = listed)
}

# The areas under the rate curve start from the dose: when the first
# collection starts later, the rate before it is not known, and neither
# are they. One reason or NA per profile, for each area.
late_collections <- function(first_start) {
  late <- first_start > contract()$time_tolerance
  reason <- rep(NA_character_, length(first_start))
  reason[late] <- sprintf(
    "urine was first collected at %s, after the dose: the rate before is not known",
    format_number(first_start[late]))
  codes <- unname(grep("^AURC", rate_curve_codes, value = TRUE))
  stats::setNames(rep(list(reason), length(codes)), codes)
}

# The reasons of the rate curve under the urine codes, and those of the
# urine's own (one text or NA per profile), which replace the curve's for
# the same profile and code.
urine_reasons <- function(curve, amounts) {
  kept <- curve$parameter %in% names(rate_curve_codes)
  own <- unlist(lapply(names(amounts), function(code) {
    paste(which(!is.na(amounts[[code]])), code)
  }))
  kept[kept] <- !paste(curve$profile[kept], rate_curve_codes[curve$parameter[kept]]) %in% own
  out <- list(profile = curve$profile[kept],
              parameter = unname(rate_curve_codes[curve$parameter[kept]]),
              reason = curve$reason[kept], remark = curve$remark[kept])
  for (code in names(amounts)) {
    rows <- which(!is.na(amounts[[code]]))
    out$profile <- c(out$profile, rows)
    out$parameter <- c(out$parameter, rep(code, length(rows)))
    out$reason <- c(out$reason, amounts[[code]][rows])
    out$remark <- c(out$remark, logical(length(rows)))
  }
  o <- order(out$profile)
  reasons_frame(out$profile[o], out$parameter[o], out$reason[o], out$remark[o])
}

# One row per collection, assayed or not: its interval, midpoint,
# concentration, volume, amount, the amount recovered up to its end (AE)
# and, with a dose, as a percent of it (FE), and its excretion rate. After
# a gap or a collection without a concentration, what was recovered is not
# known: AE and FE are NA from there on. `dose` is per profile; `rows`
# puts the rows in the order of the fit.
collection_table <- function(every, dose, units, rows) {
  amount <- every$amount
  offsets <- c(every$starts - 1L, length(amount))
  ae <- run_sums(amount, offsets, running = TRUE)
  ae[run_sums(as.double(every$gap), offsets, running = TRUE) > 0] <- NA
  out <- c(every$keys, list(
    start = every$start, end = every$end,
    midpoint = (every$start + every$end) / 2, conc = every$conc,
    volume = every$volume, amount = amount, AE = ae))
  if (!is.null(dose)) {
    factor <- amount_to_dose(urine_amount(units)$unit, units$dose)
    out$FE <- 100 * ae * factor / dose[every$profile]
  }
  out$rate <- amount / (every$end - every$start)
  if (!is.null(rows)) out <- lapply(out, `[`, rows)
  structure(out, class = "data.frame", row.names = .set_row_names(length(amount)))
}

# The collections' rows in the order of the fit's profiles (`at` holds the
# collections' profile of each row of the fit); NULL when already so.
in_order_of_fit <- function(profile, at) {
  if (identical(at, seq_along(at))) return(NULL)
  order(match(profile, at))
}

#' The urine collections of a result of nca_urine()
#'
#' @param fit A result of [nca_urine()].
#' @return A data frame with one row per collection, in the order of its
#'   profile and start (a second record of a collection without a value
#'   left out): the `by` columns, `start`, `end`, `midpoint`, `conc`,
#'   `volume`, `amount` (concentration times volume, in the unit of
#'   RCAMINT; `NA` for a collection not assayed), `AE` (the amount
#'   recovered by the collection's end), `FE` (that amount as a percent of
#'   the dose, with a dose) and `rate` (the amount over the collection's
#'   duration, in the unit of ERMAX). After a collection not assayed, or a
#'   gap, AE and FE are `NA`: what was recovered is not known.
#' @seealso [nca_urine()].
#' @examples
#' urine <- data.frame(start = c(0, 4, 8), end = c(4, 8, 24),
#'                     conc = c(50, 40, 6), volume = c(200, 250, 800))
#' urine_collections(nca_urine(urine, "start", "end", "conc", "volume",
#'                             dose = 50))
#' @export
urine_collections <- function(fit) {
  fit <- check_class(fit, "quenfold_urine", "fit", "nca_urine()")
  listed <- attr(fit, "collections")
  # A part of a result lists the collections of its own profiles.
  by <- attr(fit, "nca")$by
  mine <- !is.na(match_keys(unclass(listed)[by], unclass(fit)[by], by,
                            nrow(listed)))
  if (all(mine)) return(listed)
  listed <- listed[mine, , drop = FALSE]
  row.names(listed) <- NULL
  listed
}

#' @export
update.quenfold_urine <- function(object, ...) {
  abort_arg(paste("update() re-runs nca() on concentrations; call nca_urine()",
                  "again to change a urine analysis."))
}
