#' An ADaM ADPP dataset from NCA results
#'
#' Turns a result of [nca()] into an ADaM Pharmacokinetic Parameters
#' Analysis dataset (ADPP, Basic Data Structure): one record per record of
#' [as_pp()], in the same order and with its `PPSEQ`, so that every value
#' traces back to PP. `AVAL` is the value in the unit it is reported in
#' (`AVALU`, the preferred unit of [nca_units()]) at full precision; `PARAM`
#' is the parameter's name with that unit ("Max Conc (ng/mL)"). A
#' parameter that could not be computed keeps its record, with `AVAL`
#' missing. ADPP has no `AVALC`: a rounded text of `AVAL` would not map one
#' to one onto it, as ADaM asks; the rounded results are PP's.
#'
#' @section Parameters:
#' `PARAMCD` is PP's `PPTESTCD`. Partial areas, all `AUCINT` in PP, are
#' numbered by their window in ADPP, since ADaM gives each `PARAMCD` one
#' `PARAM`: `AUCINT1` "AUC from 0 to 12 (h*ng/mL)", `AUCINT2`, ... in the
#' order of the windows of the result (at most 99), with the window in
#' `PPSTINT` and `PPENINT` as in PP.
#'
#' @section Values fit for summary:
#' `PPSUMFL` is "Y" for a value fit for summary statistics and "N" for
#' one that is not, with the reason in `PPSUMRSN`: the value is missing
#' ("not calculated: " and its reason); the profile is excluded by the
#' `exclude` column (its text, or "excluded (column)" for a logical
#' column); or an acceptance criterion of [nca_flags()] failed and the value
#' rests on what it judges. The criteria on the terminal phase (`FLGR2ADJ`,
#' `FLGSPAN`) judge every value computed from lambda_z, the criterion on the
#' extrapolated area (`FLGAUCPE`) every value extrapolated to infinity; a
#' CMAX is fit for summary whatever the terminal phase.
#'
#' @section Other variables:
#' The profile's group id `PPGRPID` and its analyte `PARCAT1` (PP's
#' `PPCAT`), specimen `PPSPEC` and dose date and time `PPRFTDTC` are as in
#' [as_pp()]. `TRTA` (the treatment), `APERIOD` (the period, a number),
#' `AVISIT` and `AVISITN` (the visit) come from the columns named; with dose
#' records `DOSENUM` is the dose number. The other keys and carried columns
#' of `fit` named as ADaM variables are (upper case, at most 8 characters,
#' such as `TRT01A` or `ACTARM`) kept under their names; the rest are in
#' `PPGRPID`.
#'
#' @inheritParams as_pp
#' @param visit,visitnum The columns holding the visit name and number
#'   (`AVISIT`, `AVISITN`); `NULL` takes `AVISIT` and `AVISITN`, else `VISIT`
#'   and `VISITNUM`, when `fit` has them.
#' @param treatment The column holding the actual treatment (`TRTA`);
#'   `NULL` takes `TRTA` when `fit` has it.
#' @param period The column holding the period number (`APERIOD`); `NULL`
#'   takes `APERIOD` when `fit` has it.
#' @param exclude `NULL`, or the name of a column of `fit` that excludes
#'   profiles from summaries: logical (`TRUE` excludes), or text holding the
#'   reason ("" or `NA` for none).
#' @return A data frame with `STUDYID`, `USUBJID`, `PPSEQ`, `PPGRPID`,
#'   `TRTA`, `APERIOD`, `DOSENUM`, `AVISITN`, `AVISIT` (those that apply),
#'   `PARCAT1`, `PARAMCD`, `PARAM`, `AVAL`, `AVALU`, `PPSPEC`, `PPRFTDTC`,
#'   `PPSTINT`, `PPENINT`, `PPSUMFL`, `PPSUMRSN` and the kept columns of
#'   `fit`, each labelled.
#' @seealso [as_pp()], [check_cdisc()], [write_xpt_cdisc()].
#' @references CDISC ADaM Implementation Guide, Basic Data Structure.
#' @examples
#' theoph <- transform(datasets::Theoph, USUBJID = paste0("THEO-", Subject))
#' fit <- nca(theoph, time = "Time", by = "USUBJID", dose = 320,
#'            flags = nca_flags(min_r2adj = 0.9),
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' adpp <- as_adpp(fit, studyid = "THEO-01")
#' head(adpp[adpp$PARAMCD %in% c("CMAX", "LAMZHL"), ])
#' @export
as_adpp <- function(fit, studyid = NULL, usubjid = "USUBJID", category = NULL,
                    specimen = NULL, visit = NULL, visitnum = NULL,
                    treatment = NULL, period = NULL, exclude = NULL) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  visit <- named_column(fit, visit, "visit", c("AVISIT", "VISIT"))
  visitnum <- named_column(fit, visitnum, "visitnum", c("AVISITN", "VISITNUM"))
  treatment <- named_column(fit, treatment, "treatment", "TRTA")
  period <- named_column(fit, period, "period", "APERIOD")
  if (!is.null(exclude)) check_result_column(fit, exclude, "exclude")
  profiles <- profile_identity(fit, studyid, usubjid, category, specimen,
                               visit, visitnum)
  records <- subject_records(fit, profiles)
  row <- records$row
  codes <- records$codes
  per_code <- function(x) coded_text(x, records$column)
  dose_number <- unclass(fit)[[timeline_columns[["number"]]]]
  columns <- list(
    STUDYID = records$STUDYID, USUBJID = records$USUBJID,
    POOLID = records$POOLID,
    PPSEQ = records$PPSEQ, PPGRPID = records$PPGRPID,
    TRTA = if (!is.null(treatment)) per_record(column_text(fit, treatment), row),
    APERIOD = if (!is.null(period)) column_number(fit, period, "period")[row],
    DOSENUM = if (!is.null(dose_number)) as.double(dose_number)[row],
    AVISITN = records$VISITNUM, AVISIT = records$VISIT,
    PARCAT1 = records$PPCAT,
    PARAMCD = per_code(analysis_codes(codes$code, attr(fit, "nca")$partial)),
    PARAM = per_code(analysis_names(codes$code, codes$unit)),
    AVAL = records$reported,
    AVALU = per_code(codes$unit),
    PPSPEC = records$PPSPEC, PPRFTDTC = records$PPRFTDTC,
    PPSTINT = records$PPSTINT, PPENINT = records$PPENINT
  )
  reasons <- summary_reasons(fit, records, exclude)
  columns$PPSUMFL <- coded_text(c("Y", "N")[nzchar(reasons$texts) + 1L], reasons$code)
  columns$PPSUMRSN <- coded_text(fit_text(reasons$texts, "ADPP", "PPSUMRSN"), reasons$code)
  used <- c(attr(profiles, "columns"), treatment, period, exclude,
            unname(timeline_columns), names(columns))
  kept <- kept_columns(fit, used, row)
  known <- names(kept) %in% cdisc_variables$ADPP$name
  cdisc_frame(c(columns, kept[known]), "ADPP", kept[!known])
}

# PARAMCD: PPTESTCD, with each window of a partial area its own code.
analysis_codes <- function(codes, partial) {
  window <- match(codes, partial$name)
  if (any(window > 99, na.rm = TRUE)) {
    abort_arg(paste("`fit` has %d partial windows; ADPP codes them AUCINT1 to",
                    "AUCINT99."), max(window, na.rm = TRUE))
  }
  ifelse(is_partial(codes), paste0(partial_area_test[["code"]], window),
         submission_code(codes))
}

# PARAM: the parameter's name with its unit, "Max Conc (ng/mL)".
analysis_names <- function(codes, units) {
  label <- parameter_label(codes)
  ifelse(nzchar(units), paste0(label, " (", units, ")"), label)
}

# Why each record is not fit for summary: its value is missing, its
# profile is excluded, or an acceptance criterion its value rests on
# failed; "" for a value fit for summary. The parameters judged by the same
# criteria share a text per row of `fit`: `texts` holds those, then one per
# missing value, and `code` says each record's.
summary_reasons <- function(fit, records, exclude) {
  exclusion <- exclusion_reasons(fit, exclude)
  flags <- flag_checks(fit, records$codes$code)
  judged <- Reduce(function(key, flag) 2 * key + flag$judged, flags,
                   numeric(length(records$codes$code)))
  sets <- unique(judged)
  texts <- lapply(sets, function(set) {
    causes <- lapply(flags, function(flag) {
      c("", flag$text)[(flag$failed & flag$judged[match(set, judged)]) + 1L]
    })
    Reduce(join_reasons, causes, exclusion)
  })
  texts <- unlist(texts, use.names = FALSE) %||% character(0)
  code <- if (length(sets) == 1) records$row else
    (match(judged, sets)[records$column] - 1L) * nrow(fit) + records$row
  missing <- which(records$missing)
  reason <- records$reason
  code[missing] <- length(texts) + seq_along(missing)
  list(texts = c(texts, prefixed("not calculated:", reason$texts[reason$code[missing]])),
       code = code)
}

# paste(prefix, text), each distinct text pasted once: a few reasons stand
# on a great many records.
prefixed <- function(prefix, text) {
  distinct <- unique(text)
  paste(prefix, distinct)[match(text, distinct)]
}

join_reasons <- function(a, b) {
  both <- nzchar(a) & nzchar(b)
  a[both] <- paste(a[both], b[both], sep = "; ")
  only_b <- !nzchar(a)
  a[only_b] <- b[only_b]
  a
}

exclusion_reasons <- function(fit, exclude) {
  if (is.null(exclude)) return(rep("", nrow(fit)))
  values <- unclass(fit)[[exclude]]
  if (is.logical(values)) {
    return(ifelse(values %in% TRUE, sprintf("excluded (%s)", exclude), ""))
  }
  if (!is_text(values)) {
    abort_arg("`exclude` column `%s` must be logical or hold reasons, not %s.",
              exclude, describe_type(values))
  }
  empty_for_na(as.character(values))
}

# What each acceptance flag judges: the values computed from the terminal
# phase, or those extrapolated to infinity, by the registry's needs.
flag_scope <- c(FLGR2ADJ = "terminal", FLGSPAN = "terminal",
                FLGAUCPE = "uninterrupted")

# Each flag of `fit`: its `text` ("FLGR2ADJ: R2ADJ below 0.9"), whether
# it `failed` on each row, and whether it `judged` each of `codes` (the
# values resting on what it judges).
flag_checks <- function(fit, codes) {
  flags <- intersect(flag_registry$code, names(fit))
  settings <- attr(fit, "nca")$flags
  lapply(flags, function(flag) {
    i <- match(flag, flag_registry$code)
    judged <- vapply(codes, function(code) {
      flag_scope[[flag]] %in% parameter_needs(code)
    }, logical(1), USE.NAMES = FALSE)
    text <- sprintf("%s: %s %s %s", flag, flag_registry$parameter[[i]],
                    flag_registry$fails_when[[i]],
                    format(settings[[flag_registry$criterion[[i]]]]))
    list(text = text, failed = unclass(fit)[[flag]] %in% TRUE, judged = judged)
  })
}

# The keys and carried columns of `fit` named as ADaM variables, per
# record, text for factors.
kept_columns <- function(fit, used, row) {
  info <- attr(fit, "nca")
  names <- setdiff(intersect(c(info$by, info$carry), names(fit)), used)
  names <- names[grepl("^[A-Z][A-Z0-9_]{0,7}$", names)]
  lapply(stats::setNames(nm = names), function(name) {
    values <- unclass(fit)[[name]]
    if (is.factor(values)) values <- as.character(values)
    per_record(values, row)
  })
}
