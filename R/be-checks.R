#' Checks of bioequivalence profiles before their comparison
#'
#' The checks that the EMA guideline on the investigation of bioequivalence
#' (and the tables of its Appendix IV), the FDA guidance on bioequivalence
#' studies with pharmacokinetic endpoints and ICH M13A ask of each profile
#' of a single-dose study, one row per profile, with what failed and its
#' figures. The result serves as the `exclude` argument of
#' `bioequivalence()`, which leaves out its rows with `flag` `TRUE`.
#'
#' @section The checks:
#' Each check is a logical column, `TRUE` where the profile fails it, `NA`
#' where it cannot be judged:
#'
#' * `predose_over_5pct`: the pre-dose concentration is more than 5 % of the
#'   profile's CMAX (a carry-over). The pre-dose concentration is the
#'   largest of the samples at or before the dose time, as the analysis
#'   took them (see [lambda_z_points()]): a sample below the limit of
#'   quantification counts as 0, an excluded or missing one not at all.
#'   `NA` without a pre-dose sample, or without a positive CMAX.
#' * `cmax_at_first_sample`: CMAX is the first sample after the dose that
#'   the analysis used (TMAX is its time), so the peak may lie before it.
#' * `auc_coverage_under_80pct`: AUCLST is less than 80 % of AUCIFO (the
#'   extrapolated part, AUCPEO, is more than 20 %). `NA` where AUCIFO is
#'   missing, or when `fit` has no AUCIFO column.
#' * `reference_auc_under_5pct`: a profile of the reference treatment whose
#'   AUC (each of `parameters`) is less than 5 % of the geometric mean of
#'   the reference AUCs of the other subjects in its `by` group (its own
#'   profiles left out). An AUC of 0, a subject without a measurable
#'   concentration, is below any such mean and takes no part in the means,
#'   which are of positive values. A profile fails when one of its AUCs is
#'   below, and passes when those it has are not (an AUCIFO missing for want
#'   of a terminal phase leaves the judgement to AUCLST). `NA` for the other
#'   treatments.
#'
#' @section What is excluded:
#' The guidelines exclude on two of the checks only. A profile whose
#' pre-dose concentration is more than 5 % of its CMAX is left out of the
#' statistical analysis (EMA, FDA, ICH M13A), and a reference profile with
#' an AUC below 5 % of the others' geometric mean may be, in exceptional
#' cases only, when the protocol said so (EMA, ICH M13A). A CMAX at the
#' first sample and an AUCLST covering less than 80 % of AUCIFO are
#' reported, not grounds for exclusion: EMA asks that the validity of the
#' study be discussed when more than 20 % of the profiles cover less than
#' 80 %. So `flag` is set by the checks named in `flag_on`, by default the
#' first two, while `reason` names every check that failed.
#'
#' @param fit A result of [nca()] whose profiles follow a single dose (with
#'   dose records, select the first doses: `fit[fit$dose_number == 1, ]`).
#' @param subject,period,treatment Names of the columns of `fit` (keys or
#'   carried columns) holding each profile's subject, period and treatment;
#'   `period` is `NULL` for a parallel design.
#' @param reference The treatment of the reference product, a value of the
#'   `treatment` column.
#' @param by `NULL`, or names of columns of `fit` that separate what is
#'   compared apart, such as the analyte: the reference AUCs are compared
#'   within each group.
#' @param parameters The AUC parameters of the reference check: by default
#'   AUCLST and AUCIFO, those of them that `fit` has; any area column of
#'   `fit` (an `AUCINT_0_72`, say) may be named.
#' @param flag_on The checks (their column names) that set `flag`.
#' @return A data frame of class `quenfold_be_checks`, one row per profile of
#'   `fit`: its keys, the `subject`, `period`, `treatment` and `by` columns
#'   that are not keys, the four checks, `flag` (a check of `flag_on`
#'   failed) and `reason` (every failed check with its figures, `NA` for
#'   none), such as "pre-dose concentration 6.1 is 7.2 % of CMAX (> 5 %)".
#'   [summary()][summary.quenfold_be_checks] counts the subjects per
#'   finding as Appendix IV of the EMA guideline reports them.
#' @seealso [summary.quenfold_be_checks()], [lambda_z_points()],
#'   [be_partial_areas()].
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"), carry = "TREATMENT")
#' first <- fit[fit$dose_number == 1, ]
#' checks <- be_checks(first, subject = "USUBJID", period = "PERIOD",
#'                     treatment = "TREATMENT", by = "ANALYTE")
#' checks
#' summary(checks)
#' @export
be_checks <- function(fit, subject, period, treatment, reference = "R",
                      by = NULL, parameters = c("AUCLST", "AUCIFO"),
                      flag_on = c("predose_over_5pct",
                                  "reference_auc_under_5pct")) {
  fit <- check_be_fit(fit)
  require_samples(attr(fit, "record"), "fit", "judging its pre-dose samples")
  design <- check_be_design(fit, subject, period, treatment, reference, by)
  parameters <- if (missing(parameters)) {
    intersect(parameters, names(fit))
  } else {
    check_be_columns(fit, parameters, "parameters")
  }
  if (!is.character(flag_on) || anyNA(flag_on) ||
      !all(flag_on %in% be_check_columns)) {
    abort_arg("`flag_on` must name checks among %s.",
              paste0('"', be_check_columns, '"', collapse = ", "))
  }
  check_be_columns(fit, c("CMAX", "TMAX"), "fit")
  check_one_profile_each(fit, design)
  samples <- profile_samples(fit, NULL)
  found <- list(predose_check(fit, samples), first_sample_check(fit, samples),
                coverage_check(fit), reference_check(fit, design, parameters))
  checks <- stats::setNames(lapply(found, `[[`, "failed"), be_check_columns)
  failed <- do.call(cbind, checks)
  flag <- rowSums(failed[, flag_on, drop = FALSE], na.rm = TRUE) > 0
  reason <- join_texts(lapply(found, `[[`, "text"))
  keys <- attr(fit, "nca")$by
  shown <- unique(c(keys, design$subject, design$period, design$treatment,
                    design$by))
  out <- c(lapply(unclass(fit)[shown], unname), checks,
           list(flag = flag, reason = reason))
  structure(out, class = c("quenfold_be_checks", "data.frame"),
            row.names = .set_row_names(nrow(fit)),
            be_checks = c(design, list(parameters = parameters,
                                       flag_on = flag_on)))
}

# The checks, in the order of their columns.
be_check_columns <- c("predose_over_5pct", "cmax_at_first_sample",
                      "auc_coverage_under_80pct", "reference_auc_under_5pct")

# A result of nca() of single doses: the checks and the reference medians
# mean nothing for a profile after an earlier dose, whose pre-dose level is
# the trough of the dose before.
check_be_fit <- function(fit) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  if (nrow(fit) == 0) abort_arg("`fit` has no profiles.")
  dosing <- record_dosing(attr(fit, "record"), row_profiles(fit))
  later <- (dosing$steady_state %||% FALSE) |
    (dosing$after_earlier_dose %||% FALSE)
  later <- rep_len(later, nrow(fit))
  if (any(later)) {
    keys <- unclass(fit)[attr(fit, "nca")$by]
    abort_arg(paste("`fit` holds profiles after an earlier dose or at steady",
                    "state (%s%s): only single doses are compared here;",
                    "select the first doses, as in",
                    "`fit[fit$dose_number == 1, ]`."),
              describe_profile(keys, which(later)[1]),
              if (sum(later) > 1) sprintf(" and %d more", sum(later) - 1) else "")
  }
  fit
}

# Columns `names` of `fit`, each named by argument `arg`.
check_be_columns <- function(fit, names, arg) {
  if (!is.character(names) || length(names) == 0 || anyNA(names)) {
    abort_arg("`%s` must name columns of `fit`.", arg)
  }
  absent <- setdiff(names, names(fit))
  if (length(absent) > 0) {
    abort_arg("`%s`: `fit` has no column \"%s\".", arg, absent[[1]])
  }
  names
}

# The design's columns and the reference treatment, checked against `fit`.
check_be_design <- function(fit, subject, period, treatment, reference, by) {
  column <- function(x, arg, allow_null = FALSE) {
    if (missing(x)) abort_arg("`%s` must name a column of `fit`.", arg)
    if (allow_null && is.null(x)) return(NULL)
    check_be_columns(fit, check_column_name(x, arg), arg)
  }
  design <- list(subject = column(subject, "subject"),
                 period = column(period, "period", allow_null = TRUE),
                 treatment = column(treatment, "treatment"))
  if (!is.null(by)) {
    by <- check_be_columns(fit, by, "by")
    if (any(by %in% unlist(design))) {
      abort_arg("`by` must not name the subject, period or treatment column.")
    }
  }
  design$by <- by
  design$reference <- check_reference(fit, design$treatment, reference)
  design
}

check_reference <- function(fit, treatment, reference) {
  if (!is.atomic(reference) || length(reference) != 1 || is.na(reference)) {
    abort_arg("`reference` must be a single value of column \"%s\".", treatment)
  }
  levels <- unique(as.character(fit[[treatment]]))
  if (!as.character(reference) %in% levels) {
    abort_arg("`reference`: no profile of `fit` has %s \"%s\" (it has %s).",
              treatment, as.character(reference),
              paste0('"', sort(levels[!is.na(levels)]), '"', collapse = ", "))
  }
  as.character(reference)
}

# A subject has one profile per period within a group: two would be two
# analytes (or doses) pooled for want of `by`.
check_one_profile_each <- function(fit, design) {
  columns <- c(design$subject, design$period, design$by)
  twice <- anyDuplicated(as.data.frame(unclass(fit)[columns]))
  if (twice == 0) return(invisible())
  keys <- unclass(fit)[attr(fit, "nca")$by]
  first <- match_keys(lapply(unclass(fit)[columns], `[`, twice),
                      unclass(fit)[columns], columns, 1L)
  abort_arg(paste("`by`: profiles %s and %s have the same %s; name in `by`",
                  "the column that tells them apart (the analyte, say)."),
            describe_profile(keys, first), describe_profile(keys, twice),
            paste(columns, collapse = ", "))
}

# The group of each row of `fit` by its `columns`: the row of `groups` (by
# default, of the distinct values) with its values.
row_groups <- function(fit, columns, groups = NULL) {
  if (length(columns) == 0) return(rep(1L, nrow(fit)))
  values <- unclass(fit)[columns]
  if (is.null(groups)) groups <- unique(as.data.frame(values))
  match_keys(values, unclass(groups), columns, nrow(fit))
}

# Per row of `fit`, the largest of `value` over its samples (see
# profile_samples()) where `use`, NA for a row without one.
largest_per_row <- function(value, use, row, n) {
  out <- rep(NA_real_, n)
  if (!any(use)) return(out)
  top <- tapply(value[use], row[use], max)
  out[as.integer(names(top))] <- top
  out
}

predose_check <- function(fit, samples) {
  drawn <- !samples$excluded & samples$time <= 0
  measured <- ifelse(samples$blq, 0, samples$conc)
  predose <- largest_per_row(measured, drawn & !is.na(measured),
                             samples$profile, nrow(fit))
  cmax <- fit$CMAX
  percent <- ifelse(!is.na(cmax) & cmax > 0, 100 * predose / cmax, NA_real_)
  failed <- percent > 5
  list(failed = failed,
       text = ifelse(failed, sprintf(
         "pre-dose concentration %s is %s %% of CMAX (> 5 %%)",
         format_figures(predose, 6), shown_percent(percent, 5)), NA))
}

first_sample_check <- function(fit, samples) {
  used <- !is.na(samples$conc_used) & samples$time > 0
  first <- -largest_per_row(-samples$time, used, samples$profile, nrow(fit))
  failed <- abs(fit$TMAX - first) <= contract()$time_tolerance
  list(failed = failed,
       text = ifelse(failed, sprintf(
         "CMAX at the first sample after the dose (TMAX %s)",
         format_figures(fit$TMAX, 4)), NA))
}

coverage_check <- function(fit) {
  if (!all(c("AUCLST", "AUCIFO") %in% names(fit))) {
    return(list(failed = rep(NA, nrow(fit)), text = rep(NA, nrow(fit))))
  }
  coverage <- 100 * fit$AUCLST / fit$AUCIFO
  failed <- coverage < 80
  list(failed = failed,
       text = ifelse(failed, sprintf("AUCLST is %s %% of AUCIFO (< 80 %%)",
                                     shown_percent(coverage, 80)), NA))
}

# Each reference profile's AUCs against the geometric mean of the other
# subjects' reference AUCs of its group.
reference_check <- function(fit, design, parameters) {
  n <- nrow(fit)
  is_reference <- as.character(fit[[design$treatment]]) == design$reference
  is_reference <- is_reference %in% TRUE
  group <- row_groups(fit, design$by)
  subject <- row_groups(fit, c(design$by, design$subject))
  total <- function(x, within) stats::ave(x, within, FUN = sum)
  below <- texts <- list()
  for (code in parameters) {
    value <- fit[[code]]
    counted <- is_reference & !is.na(value) & value > 0
    logs <- ifelse(counted, log(value), 0)
    # The others' mean is the group's less the subject's own profiles.
    others <- total(as.double(counted), group) - total(as.double(counted), subject)
    mean <- exp((total(logs, group) - total(logs, subject)) / others)
    mean[others == 0] <- NA
    percent <- ifelse(is_reference, 100 * value / mean, NA_real_)
    below[[code]] <- percent < 5
    texts[[code]] <- ifelse(below[[code]], sprintf(paste(
      "reference %s %s is %s %% of the geometric mean %s of the other",
      "subjects' reference profiles (< 5 %%)"), code, format_figures(value, 4),
      shown_percent(percent, 5), format_figures(mean, 3)), NA)
  }
  # Judged on the AUCs a profile has: an AUCIFO missing for want of a
  # terminal phase leaves the judgement to AUCLST.
  failed <- if (length(below) == 0) rep(NA, n) else
    apply(do.call(cbind, below), 1, function(x) {
      if (all(is.na(x))) NA else any(x, na.rm = TRUE)
    })
  list(failed = failed, text = join_texts(texts))
}

# Texts of several checks, one vector each, joined per row; NA for none.
join_texts <- function(texts) {
  if (length(texts) == 0) return(NA_character_)
  apply(do.call(cbind, texts), 1, function(parts) {
    parts <- parts[!is.na(parts)]
    if (length(parts) == 0) NA_character_ else paste(parts, collapse = "; ")
  })
}

# A percentage with the digits that set it apart from the limit it is
# compared with: 5.004 % is not shown as "5 % (> 5 %)".
shown_percent <- function(percent, limit) {
  out <- format_figures(percent, 3)
  for (digits in 4:15) {
    close <- suppressWarnings(as.numeric(out)) == limit & percent != limit
    close <- close %in% TRUE
    if (!any(close)) break
    out[close] <- format_figures(percent[close], digits)
  }
  out
}

#' Subjects with each finding of the bioequivalence checks
#'
#' The counts that the tables of Appendix IV of the EMA guideline ask for:
#' per treatment (and `by` group), the number of subjects with a pre-dose
#' concentration above 5 % of CMAX, with CMAX at the first sample, with
#' AUCLST covering less than 80 % of AUCIFO and, for the reference, with an
#' AUC below 5 % of the other subjects' geometric mean. A subject counts
#' once however many of its profiles (periods of a replicate design) have
#' the finding.
#'
#' @param object A result of [be_checks()].
#' @param ... Unused.
#' @return A data frame, one row per `by` group and treatment: the `by` and
#'   treatment columns, `subjects` (the subjects with a profile of that
#'   treatment) and one column of counts per check, named as the checks
#'   are (`NA` where the check does not apply, the reference AUC of another
#'   treatment).
#' @seealso [be_checks()].
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"), carry = "TREATMENT")
#' checks <- be_checks(fit[fit$dose_number == 1, ], subject = "USUBJID",
#'                     period = "PERIOD", treatment = "TREATMENT",
#'                     by = "ANALYTE")
#' summary(checks)
#' @export
summary.quenfold_be_checks <- function(object, ...) {
  design <- attr(object, "be_checks")
  needed <- c(design$subject, design$treatment, design$by, be_check_columns)
  if (is.null(design) || !all(needed %in% names(object))) {
    abort_arg(paste("`object` has lost columns of its checks: summarise the",
                    "whole result of be_checks(), or a selection of its rows."))
  }
  columns <- c(design$by, design$treatment)
  groups <- unique(as.data.frame(unclass(object)[columns],
                                 stringsAsFactors = FALSE))
  at <- row_groups(object, columns, groups)
  subjects <- function(rows) length(unique(object[[design$subject]][rows]))
  counts <- lapply(stats::setNames(nm = c("subjects", be_check_columns)),
                   function(check) {
    vapply(seq_len(nrow(groups)), function(g) {
      rows <- at == g
      if (check == "subjects") return(subjects(rows))
      judged <- rows & !is.na(object[[check]])
      if (!any(judged)) return(NA_integer_)
      subjects(judged & object[[check]])
    }, integer(1))
  })
  o <- do.call(order, unname(as.list(groups)))
  out <- cbind(groups, as.data.frame(counts))[o, , drop = FALSE]
  rownames(out) <- NULL
  out
}

#' @export
print.quenfold_be_checks <- function(x, ...) {
  design <- attr(x, "be_checks")
  cat(sprintf("Bioequivalence checks of %d profile%s: %d flagged on %s\n",
              nrow(x), if (nrow(x) == 1) "" else "s", sum(x$flag),
              paste(design$flag_on, collapse = ", ")))
  cat("Subjects with each finding:\n")
  print(summary(x), row.names = FALSE)
  found <- !is.na(x$reason)
  if (any(found)) {
    cat("Profiles with a finding:\n")
    keys <- setdiff(names(x), c(be_check_columns, "flag", "reason"))
    shown <- as.data.frame(unclass(x)[c(keys, "flag", "reason")],
                           stringsAsFactors = FALSE)[found, , drop = FALSE]
    print(shown, row.names = FALSE, right = FALSE)
  }
  invisible(x)
}
