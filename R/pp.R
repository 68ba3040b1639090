#' An SDTM PP domain from NCA results
#'
#' Turns a result of [nca()] into a data frame shaped like the CDISC SDTM
#' Pharmacokinetic Parameters (PP) domain: one record per subject, profile
#' and parameter. Partial areas are coded `AUCINT`, with their window in
#' `PPSTINT` and `PPENINT` as ISO 8601 durations in the time unit given to
#' [nca_units()] (`"PT0H"`, `"PT12H"`); without a time unit these are
#' empty. Values are not rounded. A parameter that could not be computed has
#' `PPSTAT` "NOT DONE" and its own reason (see [nca_reasons()]) in
#' `PPREASND`; a parameter that does not apply to a profile (the clearance
#' of an intravenous route for an oral profile, CTROUGH after a single dose)
#' has no record.
#'
#' @param fit A result of [nca()].
#' @param studyid The study identifier: a string, or the name of a column
#'   of `fit`; `NULL` leaves `STUDYID` empty.
#' @param usubjid The name of the column of `fit` that holds the unique
#'   subject identifier; `NULL` takes the first `by` column.
#' @param category `NULL`, or the name of a column of `fit` (an analyte, a
#'   treatment) reported as `PPCAT`.
#' @return A data frame with `STUDYID`, `DOMAIN`, `USUBJID`, `PPSEQ`,
#'   `PPTESTCD`, `PPTEST`, `PPCAT`, `PPORRES`, `PPORRESU`, `PPSTRESC`,
#'   `PPSTRESN`, `PPSTRESU`, `PPSTAT`, `PPREASND`, `PPSTINT` and `PPENINT`.
#' @seealso [nca()], [nca_units()], [as.data.frame.quenfold_nca()].
#' @references CDISC SDTM Implementation Guide, Pharmacokinetics Parameters
#'   (PP) domain.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            partial = data.frame(start = 0, end = 12),
#'            units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
#' pp <- as_pp(fit, studyid = "THEO-01")
#' head(pp[pp$PPTESTCD == "AUCINT", ])
#' @export
as_pp <- function(fit, studyid = NULL, usubjid = NULL, category = NULL) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  info <- attr(fit, "nca")
  usubjid <- usubjid %||% info$by[1]
  if (is.null(usubjid) || is.na(usubjid)) {
    abort_arg("`usubjid` must name a column of `fit`: its profiles have no keys.")
  }
  check_result_column(fit, usubjid, "usubjid")
  if (!is.null(category)) check_result_column(fit, category, "category")
  codes <- parameter_columns(fit)
  long <- as.data.frame(fit, format = "long")
  row <- rep(seq_len(nrow(fit)), each = length(codes))
  applies <- record_applies(fit, codes)[cbind(row, match(long$PPTESTCD, codes))]
  long <- long[applies, , drop = FALSE]
  row <- row[applies]
  interval <- is_partial(long$PPTESTCD)
  window <- partial_window(long$PPTESTCD, info$partial)
  values <- long$PPORRES
  standard <- long$PPSTRESN %||% values
  missing <- is.na(values)
  subject <- as.character(unclass(fit)[[usubjid]][row])
  pp <- data.frame(
    STUDYID = study_id(fit, studyid, row),
    DOMAIN = rep("PP", length(row)),
    USUBJID = subject,
    PPSEQ = sequence_within(subject),
    PPTESTCD = ifelse(interval, "AUCINT", long$PPTESTCD),
    PPTEST = long$PPTEST,
    PPCAT = if (is.null(category)) rep("", length(row)) else
      as.character(unclass(fit)[[category]][row]),
    PPORRES = ifelse(missing, "", as.character(values)),
    PPORRESU = ifelse(is.na(long$PPORRESU), "", long$PPORRESU),
    PPSTRESC = ifelse(missing, "", as.character(standard)),
    PPSTRESN = standard,
    PPSTRESU = ifelse(is.na(long$PPSTRESU %||% long$PPORRESU), "",
                      long$PPSTRESU %||% long$PPORRESU),
    PPSTAT = ifelse(missing, "NOT DONE", ""),
    PPREASND = ifelse(missing, record_reasons(fit, row, long$PPTESTCD), ""),
    PPSTINT = iso_duration(window$start, info$units$time),
    PPENINT = iso_duration(window$end, info$units$time),
    stringsAsFactors = FALSE
  )
  pp$PPSTINT[!interval] <- ""
  pp$PPENINT[!interval] <- ""
  rownames(pp) <- NULL
  pp[pp_columns]
}

# The columns of the PP domain, in order.
pp_columns <- c("STUDYID", "DOMAIN", "USUBJID", "PPSEQ", "PPTESTCD", "PPTEST",
                "PPCAT", "PPORRES", "PPORRESU", "PPSTRESC", "PPSTRESN",
                "PPSTRESU", "PPSTAT", "PPREASND", "PPSTINT", "PPENINT")

# Whether each parameter applies to each row of `fit` (a matrix, rows by
# codes): a CLO of an oral profile is no record at all, not one "NOT DONE".
record_applies <- function(fit, codes) {
  applies <- applicability(codes, record_dosing(attr(fit, "record"),
                                                row_profiles(fit)))
  out <- matrix(TRUE, nrow(fit), length(codes))
  for (j in which(codes %in% names(applies))) out[, j] <- applies[[codes[[j]]]]
  out
}

# The reason of each record from the result's reasons; "" where none.
record_reasons <- function(fit, row, code) {
  reasons <- fit_reasons(fit)
  reasons <- lapply(reasons, `[`, !reasons$remark)
  levels <- unique(c(reasons$parameter, code))
  key <- function(r, p) (r - 1) * length(levels) + match(p, levels)
  at <- match(key(row, code), key(reasons$row, reasons$parameter))
  out <- reasons$reason[at]
  out[is.na(out)] <- ""
  out
}

check_result_column <- function(fit, name, arg) {
  if (!is.character(name) || length(name) != 1 || !name %in% names(fit)) {
    abort_arg("`%s` must name a column of `fit`.", arg)
  }
}

study_id <- function(fit, studyid, row) {
  if (is.null(studyid)) return(rep("", length(row)))
  if (!is.character(studyid) || length(studyid) != 1 || is.na(studyid)) {
    abort_arg("`studyid` must be a string or the name of a column of `fit`.")
  }
  if (studyid %in% names(fit)) return(as.character(unclass(fit)[[studyid]][row]))
  rep(studyid, length(row))
}

# 1, 2, ... within each subject, in the order of the records.
sequence_within <- function(subject) {
  stats::ave(seq_along(subject), subject, FUN = seq_along)
}

# The window of each partial-area record from its code.
partial_window <- function(codes, partial) {
  if (is.null(partial)) {
    return(list(start = rep(NA_real_, length(codes)),
                end = rep(NA_real_, length(codes))))
  }
  at <- match(codes, partial$name)
  list(start = partial$start[at], end = partial$end[at])
}

# An ISO 8601 duration in the time unit: "PT12H", "P2D"; empty without a
# known unit.
iso_duration <- function(value, unit) {
  designators <- c(h = "H", hr = "H", hour = "H", hours = "H", min = "M",
                   minute = "M", minutes = "M", s = "S", sec = "S", d = "D",
                   day = "D", days = "D", w = "W", week = "W", weeks = "W")
  designator <- if (is.null(unit)) NA else designators[tolower(unit)]
  if (is.na(designator) || length(value) == 0) return(rep("", length(value)))
  time_part <- designator %in% c("H", "M", "S")
  out <- paste0(if (time_part) "PT" else "P", format_number(value), designator)
  out[is.na(value)] <- ""
  out
}

format_number <- function(x) sub("\\.?0+$", "", formatC(x, format = "f", digits = 6))
