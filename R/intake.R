# Study data sets read into the inputs of nca(): the samples, the dose
# events and the arguments that name their columns. Each reader keeps what
# nca() can analyse, says what it left out and why, and refuses what it
# could only guess (a dose time without a clock time, a unit that changes
# within an analyte, a compartment nobody named).

#' Analysis inputs from an ADaM concentration data set
#'
#' Reads an ADaM concentration data set, ADPC or ADNCA (dose records as
#' `PARAMCD == "DOSE"`) or ADPPK (dose records by `EVID`), into the samples,
#' the dose events and the arguments of [nca()], so that one call analyses
#' every dose of every subject: `nca(adam_nca_input(adpc), tau = 24)`.
#'
#' @section Columns read:
#' | nca() argument | column |
#' | --- | --- |
#' | `time` | `AFRLT` (or the column given), for samples and doses alike |
#' | `conc` | `AVAL` (or the column given) |
#' | `by` | `USUBJID`, `PARAMCD`, and `PCSPEC` (or `CMT`) when several specimens are kept |
#' | `dose` | the amount of each dose record: `AVAL` of a `DOSE` row, `AMT` of an `EVID` row |
#' | `lloq` | `ALLOQ` |
#' | `blq` | the flag `BLQFL` ("Y"/"N"), else the result text `PCSTRESC` ("<BLQ" or a number) |
#' | `nominal_time` | `NFRLT` |
#' | `carry` | `STUDYID`, `TRT01A`, `ACTARM`, those constant within each subject |
#' | `units` | time from `FRLTU` ("HOURS" is "h"), conc from `AVALU`, dose from the dose records' `AVALU` or `DOSEU` |
#'
#' A column the data set lacks is not used: without `BLQFL` and `PCSTRESC`,
#' only a concentration below `ALLOQ` is BLQ, and a BLQ sample whose `AVAL`
#' is missing counts as missing.
#'
#' @section What is left out:
#' * Urine and faeces rows. They are amounts collected over intervals, not
#'   concentrations at a time, and nca() does not analyse them. By default
#'   only plasma, serum and blood samples are kept; other specimens need
#'   `specimen`. A message says how many rows were left out, and of which
#'   specimen.
#' * Derived rows (`DTYPE` not empty), unless `derived = TRUE`: then a
#'   derived value (such as `"HALFLLOQ"`) replaces the record it was derived
#'   from and is used as it stands, as a quantified concentration; copies
#'   (`DTYPE` `"COPY"`, ...) are still left out, as nca() copies a sample at
#'   a dose time into the interval it ends by itself.
#' * ADPPK events other than samples (`EVID 0`) and doses (`EVID 1` and
#'   `4`), and the dose records of subjects with no sample kept.
#'
#' @section What is refused:
#' A missing time or concentration column; a time that restarts at each
#' dose (`ARRLT`, `NRRLT`, `APRLT`, `NPRLT`: dose events need one clock); a
#' sample or dose record without a time; a subject with samples but no dose
#' record; several units within one analyte (`AVALU`), several time units
#' (`FRLTU`) or several dose units; ADPPK samples in several compartments
#' without `compartment`, since ADPPK does not say which one is plasma; urine
#' asked for in `specimen`; an intravenous route without `route` (a bolus
#' and an infusion differ, and the data say neither).
#'
#' @param data An ADaM data frame: ADPC/ADNCA, or ADPPK with `EVID`.
#' @param specimen `NULL` to keep the plasma, serum and blood samples
#'   (`PCSPEC`), or the specimens to keep. Keeping several adds `PCSPEC` to
#'   the profile keys.
#' @param compartment For data with `EVID` and `CMT`: `NULL` when the
#'   samples lie in one compartment, else the `CMT` of the samples to keep
#'   (the plasma, serum or blood ones).
#' @param derived `FALSE` to leave out derived rows, `TRUE` to use them in
#'   place of the records they were derived from (see above).
#' @param time,conc The time since the first dose (numbers or datetimes)
#'   and the concentration columns.
#' @param ... Further arguments of [nca()] to store with the input, such as
#'   `tau = 24` or `route = "infusion", duration = 1`. A `blq` without a
#'   `flag`, or `units` without some unit, keeps the one read from the data.
#' @return A list of class `quenfold_input`: `data` (the samples), `doses`
#'   (the dose events: `USUBJID`, the time column and the amount `AMT`), and
#'   the arguments of [nca()] named as its arguments. Given as nca()'s
#'   `data`, they are used for every argument that call does not give.
#' @seealso [sdtm_nca_input()] for SDTM PC and EX, [nca()].
#' @examples
#' adpc <- data.frame(
#'   USUBJID = "S1", PARAMCD = c("XAN", "DOSE", "XAN", "XAN", "XAN", "XAN"),
#'   PCSPEC = c("PLASMA", NA, "PLASMA", "PLASMA", "PLASMA", "PLASMA"),
#'   AFRLT = c(-0.5, 0, 1, 2, 4, 8),
#'   AVAL = c(0, 50, 1.2, 1.9, 1.1, 0.4),
#'   AVALU = c("ug/mL", "mg", "ug/mL", "ug/mL", "ug/mL", "ug/mL"),
#'   ALLOQ = 0.01, FRLTU = "HOURS"
#' )
#' input <- adam_nca_input(adpc)
#' input
#' nca(input)
#' @export
adam_nca_input <- function(data, specimen = NULL, compartment = NULL,
                           derived = FALSE, time = "AFRLT", conc = "AVAL",
                           ...) {
  extra <- input_dots(list(...))
  data <- check_input_frame(data, "data")
  time <- check_input_column(data, time, "time", "data",
                             "the time since the first dose")
  conc <- check_input_column(data, conc, "conc", "data", "the concentration")
  relative <- c("ARRLT", "NRRLT", "APRLT", "NPRLT", "MRRLT")
  if (time %in% relative) {
    abort_arg(paste("`time` column `%s` restarts at each dose, but dose",
                    "events need one clock: use the time since the first",
                    "dose (AFRLT or NFRLT)."), time)
  }
  check_time_values(.subset2(data, time), time)
  check_input_column(data, "USUBJID", "data", "data", "the subject")
  derived <- check_flag(derived, "derived")
  flag <- intersect(c("BLQFL", "PCSTRESC"), names(data))[1]
  lloq <- if ("ALLOQ" %in% names(data)) "ALLOQ"
  left_out <- character(0)

  # Derived rows first, so that neither samples nor doses keep one.
  specimen_keys <- intersect(c("PARAMCD", "PCSPEC", "CMT"), names(data))
  prepared <- adam_derived_rows(data, derived, time, flag, lloq,
                                c("USUBJID", specimen_keys))
  data <- prepared$data
  row <- prepared$row
  left_out <- c(left_out, prepared$left_out)

  events <- adam_events(data, row)
  left_out <- c(left_out, events$left_out)
  is_dose <- events$is_dose
  if (!any(is_dose) && is.null(extra$doses)) {
    abort_arg(paste("`data` has no dose records (PARAMCD \"DOSE\" rows, or",
                    "EVID 1 or 4 rows): give the dose events as `doses`."))
  }
  if (any(is_dose) && !is.null(extra$doses)) {
    abort_arg(paste("`data` has dose records and `doses` is given too: give",
                    "the doses once."))
  }

  samples <- events$is_sample
  kept <- keep_specimen(data, samples, specimen, row)
  samples <- kept$keep
  left_out <- c(left_out, kept$left_out)
  kept <- keep_compartment(data, samples, compartment, !is.null(events$evid))
  samples <- kept$keep
  left_out <- c(left_out, kept$left_out)
  if (!any(samples)) abort_arg("`data` has no samples left to analyse.")

  check_times_known(.subset2(data, time), samples, row, time, "sample", data)
  check_times_known(.subset2(data, time), is_dose, row, time, "dose", data)
  check_routes(data, "ROUTE", is_dose, row, extra, "data")

  sample_data <- data[samples, , drop = FALSE]
  subjects <- unique(as.character(sample_data$USUBJID))
  doses <- extra$doses
  if (is.null(doses)) {
    doses <- adam_doses(data, is_dose, row, time, conc, events$evid)
    undosed <- setdiff(subjects, as.character(doses$USUBJID))
    if (length(undosed) > 0) {
      abort_arg(paste("`data` has samples of subject %s but no dose record",
                      "of it (PARAMCD \"DOSE\" or EVID 1): its dose times are",
                      "unknown."), undosed[[1]])
    }
    unsampled <- !as.character(doses$USUBJID) %in% subjects
    if (any(unsampled)) {
      left_out <- c(left_out, sprintf(
        "%d dose records of %d subjects without samples", sum(unsampled),
        length(unique(doses$USUBJID[unsampled]))))
      doses <- doses[!unsampled, , drop = FALSE]
    }
    rownames(doses) <- NULL
  }
  analyte <- if ("PARAMCD" %in% names(data)) "PARAMCD"
  by <- c("USUBJID", analyte)
  if (!is.null(kept$key)) by <- c(by, kept$key)
  spec_values <- if ("PCSPEC" %in% names(sample_data)) unique(sample_data$PCSPEC)
  if (length(spec_values) > 1) by <- c(by, "PCSPEC")

  units <- nca_units(
    time = if (time %in% c("AFRLT", "NFRLT")) {
      time_unit_of(sample_data, "FRLTU")
    },
    conc = conc_unit_of(sample_data, "AVALU", analyte, row[samples]),
    dose = dose_unit_of(data, is_dose, row,
                        if (is.null(events$evid)) c("AVALU", "DOSEU") else "DOSEU")
  )
  rownames(sample_data) <- NULL
  arguments <- list(
    time = time, conc = conc, by = by, dose = "AMT", lloq = lloq,
    blq = blq_rules(flag = if (!is.na(flag)) flag),
    nominal_time = if ("NFRLT" %in% names(data) && time != "NFRLT") "NFRLT",
    carry = subject_constants(sample_data, c("STUDYID", "TRT01A", "ACTARM")),
    units = units
  )
  tell_left_out(left_out)
  new_nca_input(sample_data, doses, arguments, extra)
}

#' Analysis inputs from SDTM PC and EX
#'
#' Reads SDTM concentrations (PC) and exposure (EX) into the samples, the
#' dose events and the arguments of [nca()]: sample times are the
#' datetimes of `PCDTC`, dose events are those of each EX record expanded
#' by its frequency (see [expand_ex()]), and nca() counts every time in
#' hours after each subject's first dose.
#'
#' @section Dose times:
#' A dose time needs a clock time. EX often gives dates only (`EXSTDTC`
#' "2014-01-02"): the time of the dose is then unknown, and such records
#' are refused unless `dose_clock` states the clock time of dosing, a
#' convention applied to every dose dated without a time of day
#' (`dose_clock = "08:00"` doses each of those days at 08:00). A date-only
#' `EXENDTC` takes in every dose of that day; a record without `EXENDTC` is
#' one dose, at `EXSTDTC`.
#'
#' @section Columns read:
#' | nca() argument | column |
#' | --- | --- |
#' | `time` | `ADTM`, made from `PCDTC` for samples and from EX for doses |
#' | `conc` | `PCSTRESN` |
#' | `by` | `USUBJID`, `PCTESTCD`, and `PCSPEC` when several specimens are kept |
#' | `dose` | `AMT`, from `EXDOSE` (a placebo's 0 is kept: nca() gives its concentrations, a note, and no clearance) |
#' | `lloq` | `PCLLOQ` |
#' | `blq` | the result text `PCSTRESC` ("<BLQ" or a number) |
#' | `nominal_time` | `PCTPTNUM` |
#' | `carry` | `STUDYID`, and `ACTARM` from `dm` |
#' | `units` | time "h", conc from `PCSTRESU`, dose from `EXDOSU` |
#'
#' Only subjects with PK samples are kept, with all their EX records (the
#' dose history says which doses are at steady state and which are
#' interrupted by the next). Every EX record of a subject is a dose of each
#' of its analytes: keep in `ex` the treatments whose analytes `pc` holds. PC rows without a result (neither `PCSTRESN`
#' nor `PCSTRESC`) and urine or faeces rows are left out, with a message:
#' urine is collected over intervals, which nca() does not analyse. Other
#' specimens than plasma, serum and blood need `specimen`.
#'
#' Refused: a sample without `PCDTC` (or with a date only), a subject with
#' samples but no EX record (or, with `dm`, no DM record), several units
#' within one analyte or several dose units, and an intravenous `EXROUTE`
#' without `route` among the further arguments.
#'
#' @param pc SDTM PC, one row per sample.
#' @param ex SDTM EX, one row per exposure record.
#' @param dm `NULL`, or SDTM DM, for each subject's actual arm (`ACTARM`).
#' @param dose_clock `NULL`, or the clock time of every dose dated without
#'   a time of day, as `"hh:mm"` or `"hh:mm:ss"`.
#' @param specimen `NULL` to keep the plasma, serum and blood samples, or
#'   the `PCSPEC` values to keep.
#' @param tz The time zone of the datetimes that carry no offset from UTC.
#' @param ... Further arguments of [nca()] to store with the input (see
#'   [adam_nca_input()]).
#' @return A list of class `quenfold_input`, as for [adam_nca_input()]; its
#'   `doses` hold `USUBJID`, `ADTM` and `AMT`.
#' @seealso [adam_nca_input()], [expand_ex()], [nca()].
#' @examples
#' pc <- data.frame(
#'   USUBJID = "S1", PCTESTCD = "DRUG", PCSPEC = "PLASMA",
#'   PCDTC = c("2024-03-04T07:30", "2024-03-04T09:00", "2024-03-04T10:00",
#'             "2024-03-04T12:00", "2024-03-04T16:00"),
#'   PCSTRESC = c("<BLQ", "1.2", "1.9", "1.1", "0.4"),
#'   PCSTRESN = c(NA, 1.2, 1.9, 1.1, 0.4), PCSTRESU = "ug/mL", PCLLOQ = 0.01
#' )
#' ex <- data.frame(USUBJID = "S1", EXDOSE = 50, EXDOSU = "mg",
#'                  EXDOSFRQ = "QD", EXSTDTC = "2024-03-04",
#'                  EXENDTC = "2024-03-04")
#' # EX gives the day of the dose, not its time: say when doses were given.
#' input <- sdtm_nca_input(pc, ex, dose_clock = "08:00")
#' nca(input)
#' @export
sdtm_nca_input <- function(pc, ex, dm = NULL, dose_clock = NULL,
                           specimen = NULL, tz = "UTC", ...) {
  extra <- input_dots(list(...))
  pc <- check_input_frame(pc, "pc")
  ex <- check_input_frame(ex, "ex")
  for (column in c("USUBJID", "PCTESTCD", "PCDTC", "PCSTRESN")) {
    check_input_column(pc, column, "pc", "pc", NULL)
  }
  for (column in c("USUBJID", "EXSTDTC", "EXDOSE", "EXDOSFRQ")) {
    check_input_column(ex, column, "ex", "ex", NULL)
  }
  tz <- check_tz(tz)
  clock <- check_dose_clock(dose_clock)
  if ("ADTM" %in% names(pc)) {
    abort_arg("`pc` has a column `ADTM`, which sdtm_nca_input() makes from PCDTC: rename it.")
  }
  row <- seq_len(nrow(pc))
  left_out <- character(0)
  result_text <- if ("PCSTRESC" %in% names(pc)) as.character(pc$PCSTRESC)
  no_result <- is.na(pc$PCSTRESN)
  if (!is.null(result_text)) no_result <- no_result & !non_empty(result_text)
  if (any(no_result)) {
    left_out <- c(left_out, sprintf("%d PC rows without a result", sum(no_result)))
  }
  kept <- keep_specimen(pc, !no_result, specimen, row, frame_name = "pc")
  samples <- kept$keep
  left_out <- c(left_out, kept$left_out)
  if (!any(samples)) abort_arg("`pc` has no samples left to analyse.")

  # Parsed in place, so that a message names the record of `pc`.
  text <- as.character(pc$PCDTC)
  missing_time <- which(samples & (is.na(text) | !nzchar(trimws(text))))
  if (length(missing_time) > 0) {
    abort_arg("`pc` record %d (USUBJID = %s) has no sample time in PCDTC.",
              missing_time[[1]], pc$USUBJID[[missing_time[[1]]]])
  }
  text[!samples] <- NA
  pc$ADTM <- parse_iso8601(text, "pc` column `PCDTC", tz)

  sample_data <- pc[samples, , drop = FALSE]
  subjects <- unique(as.character(sample_data$USUBJID))
  ex_rows <- which(as.character(ex$USUBJID) %in% subjects)
  undosed <- setdiff(subjects, as.character(ex$USUBJID))
  if (length(undosed) > 0) {
    abort_arg("`pc` has samples of subject %s, which has no record in `ex`.",
              undosed[[1]])
  }
  if (length(ex_rows) < nrow(ex)) {
    left_out <- c(left_out, sprintf("%d EX records of subjects without PK samples",
                                    nrow(ex) - length(ex_rows)))
  }
  check_routes(ex, "EXROUTE", seq_len(nrow(ex)) %in% ex_rows, seq_len(nrow(ex)),
               extra, "ex")
  doses <- sdtm_doses(ex, ex_rows, clock, tz)

  carry <- intersect("STUDYID", names(sample_data))
  if (!is.null(dm)) {
    dm <- check_input_frame(dm, "dm")
    check_input_column(dm, "USUBJID", "dm", "dm", NULL)
    absent <- setdiff(subjects, as.character(dm$USUBJID))
    if (length(absent) > 0) {
      abort_arg("`pc` has samples of subject %s, which has no record in `dm`.",
                absent[[1]])
    }
    if ("ACTARM" %in% names(dm) && !"ACTARM" %in% names(sample_data)) {
      sample_data$ACTARM <- dm$ACTARM[match(as.character(sample_data$USUBJID),
                                            as.character(dm$USUBJID))]
    }
  }
  carry <- subject_constants(sample_data, c(carry, "ACTARM"))
  by <- c("USUBJID", "PCTESTCD")
  if ("PCSPEC" %in% names(sample_data) && length(unique(sample_data$PCSPEC)) > 1) {
    by <- c(by, "PCSPEC")
  }
  units <- nca_units(
    time = "h",
    conc = conc_unit_of(sample_data, "PCSTRESU", "PCTESTCD", row[samples],
                        frame = "pc"),
    dose = dose_unit_of(ex, seq_len(nrow(ex)) %in% ex_rows, seq_len(nrow(ex)),
                        "EXDOSU", frame_name = "ex")
  )
  rownames(sample_data) <- NULL
  arguments <- list(
    time = "ADTM", conc = "PCSTRESN", by = by, dose = "AMT",
    lloq = if ("PCLLOQ" %in% names(pc)) "PCLLOQ",
    blq = blq_rules(flag = if (!is.null(result_text)) "PCSTRESC"),
    nominal_time = if ("PCTPTNUM" %in% names(pc)) "PCTPTNUM",
    carry = carry, units = units
  )
  tell_left_out(left_out)
  new_nca_input(sample_data, doses, arguments, extra)
}

#' @export
print.quenfold_input <- function(x, ...) {
  data <- x$data
  subjects <- length(unique(data$USUBJID))
  cat(sprintf("<quenfold_input> %d samples of %d subjects, %d dose events\n",
              nrow(data), subjects, NROW(x$doses)))
  unit <- function(u) if (is.null(u)) "" else sprintf(" (%s)", u)
  line <- function(label, value) {
    if (length(value) > 0) cat(sprintf("  %-13s %s\n", label,
                                       paste(value, collapse = ", ")))
  }
  line("time:", paste0(x$time, unit(x$units$time)))
  line("conc:", paste0(x$conc, unit(x$units$conc)))
  line("by:", x$by)
  line("dose:", paste0(x$dose, unit(x$units$dose)))
  line("lloq:", x$lloq)
  line("blq flag:", x$blq$flag)
  line("nominal_time:", x$nominal_time)
  line("carry:", x$carry)
  others <- setdiff(names(x), c("data", "doses", "time", "conc", "by", "dose",
                                "lloq", "blq", "nominal_time", "carry", "units"))
  line("also:", others)
  cat("  analyse with nca(input, ...): arguments given there take precedence\n")
  invisible(x)
}

# The arguments stored in `input`, overlaid with those `given` to nca(): a
# given one wins, except that a `blq` without a flag keeps the input's flag
# and `units` keep the input's units where they give none, since the
# readers chose those from the data's own columns.
input_arguments <- function(input, given) {
  stored <- unclass(input)
  stored$data <- NULL
  for (name in names(given)) {
    value <- given[[name]]
    if (name == "blq" && inherits(value, "quenfold_blq_rules") &&
        is.null(value$flag)) {
      value$flag <- stored$blq$flag
    }
    if (name == "units" && inherits(value, "quenfold_units")) {
      for (field in c("time", "conc", "dose")) {
        value[field] <- list(value[[field]] %||% stored$units[[field]])
      }
    }
    stored[name] <- list(value)
  }
  stored[intersect(names(stored), names(formals(nca)))]
}

new_nca_input <- function(data, doses, arguments, extra) {
  input <- structure(c(list(data = data, doses = doses), arguments),
                     class = "quenfold_input")
  if (length(extra) == 0) return(input)
  structure(c(list(data = data), input_arguments(input, extra)),
            class = "quenfold_input")
}

# Further arguments for nca(), named by its arguments.
input_dots <- function(dots) {
  if (length(dots) == 0) return(list())
  names <- names(dots)
  if (is.null(names) || any(!nzchar(names))) {
    abort_arg(paste("The further arguments must be named arguments of nca(),",
                    "as in `tau = 24`."))
  }
  unknown <- setdiff(names, setdiff(names(formals(nca)), "data"))
  if (length(unknown) > 0) {
    abort_arg("`%s` is not an argument of nca().", unknown[[1]])
  }
  if (anyDuplicated(names)) {
    abort_arg("`%s` is given twice.", names[anyDuplicated(names)])
  }
  dots
}

check_input_frame <- function(x, arg) {
  if (!is.data.frame(x)) {
    abort_arg("`%s` must be a data frame, not %s.", arg, describe_type(x))
  }
  if (nrow(x) == 0) abort_arg("`%s` has no rows.", arg)
  # Tibbles and data.tables are read as plain data frames.
  as.data.frame(x, stringsAsFactors = FALSE)
}

# A column that must be there; `what` says what it holds, for the message.
check_input_column <- function(frame, name, arg, frame_name, what) {
  if (!is.character(name) || length(name) != 1 || is.na(name)) {
    abort_arg("`%s` must be the name of a column of `%s`.", arg, frame_name)
  }
  if (!name %in% names(frame)) {
    if (arg == frame_name) {
      abort_arg("`%s` has no column `%s`%s.", frame_name, name,
                if (is.null(what)) "" else sprintf(" (%s)", what))
    }
    abort_arg("`%s`: `%s` has no column `%s` (%s); name the column with `%s`.",
              arg, frame_name, name, what, arg)
  }
  name
}

non_empty <- function(x) !is.na(x) & nzchar(trimws(as.character(x)))

# Rows of a data set without the derived rows, or, with `derived`, with each
# derived value in place of the record it was derived from. `row` maps the
# rows kept to the records of the data set.
adam_derived_rows <- function(data, derived, time, flag, lloq, keys) {
  row <- seq_len(nrow(data))
  if (!"DTYPE" %in% names(data)) return(list(data = data, row = row))
  is_derived <- non_empty(data$DTYPE)
  if (!any(is_derived)) return(list(data = data, row = row))
  if (!derived) {
    return(list(data = data[!is_derived, , drop = FALSE], row = row[!is_derived],
                left_out = sprintf("%d derived rows (DTYPE)", sum(is_derived))))
  }
  copies <- is_derived & grepl("COPY", toupper(data$DTYPE), fixed = TRUE)
  imputed <- which(is_derived & !copies)
  sample_key <- do.call(paste, c(lapply(c(keys, time), function(k) {
    v <- .subset2(data, k)
    if (is.numeric(v)) format(v, digits = 15) else as.character(v)
  }), sep = "\r"))
  twice <- anyDuplicated(sample_key[imputed])
  if (twice > 0) {
    first <- imputed[match(sample_key[imputed][twice], sample_key[imputed])]
    abort_arg(paste("`data` records %d and %d are both derived values of one",
                    "sample; keep one of them."), first, imputed[twice])
  }
  replaced <- which(!is_derived & sample_key %in% sample_key[imputed])
  # A derived value is used as it stands: it is not BLQ.
  if (!is.na(flag)) {
    data[[flag]][imputed] <- if (flag == "BLQFL") "N" else ""
  }
  if (!is.null(lloq)) data[[lloq]][imputed] <- NA
  drop <- c(which(copies), replaced)
  left_out <- c(
    if (any(copies)) sprintf("%d copies (DTYPE)", sum(copies)),
    if (length(replaced) > 0) {
      sprintf("%d records replaced by their derived values", length(replaced))
    }
  )
  keep <- !seq_len(nrow(data)) %in% drop
  list(data = data[keep, , drop = FALSE], row = row[keep], left_out = left_out)
}

# Which rows are samples and which doses: by EVID when the data have it
# (ADPPK), else by PARAMCD "DOSE" (ADPC, ADNCA).
adam_events <- function(data, row) {
  if ("EVID" %in% names(data)) {
    evid <- check_numeric(data$EVID, "data` column `EVID")
    unknown <- which(is.na(evid) | !evid %in% 0:4)
    if (length(unknown) > 0) {
      abort_arg("`data` column `EVID` holds %s on record %d; events are 0 to 4.",
                format(evid[[unknown[1]]]), row[[unknown[1]]])
    }
    check_input_column(data, "AMT", "data", "data", "the amount of each dose")
    other <- evid %in% 2:3
    return(list(is_dose = evid %in% c(1, 4), is_sample = evid == 0, evid = evid,
                left_out = if (any(other)) {
                  sprintf("%d EVID 2 or 3 rows", sum(other))
                }))
  }
  is_dose <- if ("PARAMCD" %in% names(data)) {
    !is.na(data$PARAMCD) & data$PARAMCD == "DOSE"
  } else {
    rep(FALSE, nrow(data))
  }
  list(is_dose = is_dose, is_sample = !is_dose)
}

blood_specimens <- c("PLASMA", "SERUM", "BLOOD", "WHOLE BLOOD")
collected_specimens <- c("URINE", "FECES", "FAECES", "STOOL")

# The samples of the specimens to keep. Urine and faeces are collected over
# intervals: they are never kept, and asking for them is refused.
keep_specimen <- function(data, keep, specimen, row, frame_name = "data") {
  if (!"PCSPEC" %in% names(data)) {
    if (!is.null(specimen)) {
      abort_arg("`specimen` is given, but `%s` has no column `PCSPEC`.",
                frame_name)
    }
    return(list(keep = keep))
  }
  spec <- toupper(trimws(as.character(data$PCSPEC)))
  if (is.null(specimen)) {
    wanted <- blood_specimens
  } else {
    if (!is.character(specimen) || length(specimen) == 0 || anyNA(specimen)) {
      abort_arg("`specimen` must be NULL or the PCSPEC values to keep.")
    }
    wanted <- toupper(trimws(specimen))
    collected <- intersect(wanted, collected_specimens)
    if (length(collected) > 0) {
      abort_arg(paste("`specimen` asks for %s: those samples are collected",
                      "over intervals, not drawn at a time, and nca() does",
                      "not analyse them."), collected[[1]])
    }
    absent <- setdiff(wanted, spec[keep])
    if (length(absent) > 0) {
      abort_arg("`specimen` asks for %s, which no sample of `%s` has (PCSPEC).",
                absent[[1]], frame_name)
    }
  }
  missing_spec <- which(keep & is.na(spec))
  if (length(missing_spec) > 0) {
    abort_arg("`%s` record %d is a sample without a specimen (PCSPEC).",
              frame_name, row[[missing_spec[[1]]]])
  }
  dropped <- keep & !spec %in% wanted
  if (!any(keep & !dropped)) {
    abort_arg(paste("`%s` has no %s samples: its specimens are %s; say which",
                    "to analyse with `specimen`."), frame_name,
              if (is.null(specimen)) "plasma, serum or blood" else "such",
              paste(unique(spec[keep]), collapse = ", "))
  }
  left_out <- NULL
  if (any(dropped)) {
    counts <- table(spec[dropped])
    left_out <- sprintf("%d %s rows (PCSPEC)%s", as.integer(counts),
                        tolower(names(counts)),
                        ifelse(names(counts) %in% collected_specimens,
                               paste(": collected over intervals, which nca()",
                                     "does not analyse"), ""))
  }
  list(keep = keep & !dropped, left_out = left_out)
}

# ADPPK gives no specimen, only a compartment number: which one holds the
# plasma samples must be said when the samples lie in several.
keep_compartment <- function(data, keep, compartment, has_evid) {
  if (!"CMT" %in% names(data) || !has_evid) {
    if (!is.null(compartment)) {
      abort_arg("`compartment` is given, but `data` has no columns `EVID` and `CMT`.")
    }
    return(list(keep = keep))
  }
  cmt <- data$CMT
  present <- sort(unique(cmt[keep]))
  if (is.null(compartment)) {
    if (length(present) > 1) {
      abort_arg(paste("`data` has samples in compartments %s (CMT), and does",
                      "not say which holds plasma: give `compartment`, the CMT",
                      "of the plasma, serum or blood samples (urine",
                      "collections are not analysed by nca())."),
                paste(present, collapse = " and "))
    }
    return(list(keep = keep))
  }
  absent <- setdiff(compartment, present)
  if (length(absent) > 0) {
    abort_arg("`compartment` %s holds no sample of `data` (CMT holds %s).",
              format(absent[[1]]), paste(present, collapse = ", "))
  }
  dropped <- keep & !cmt %in% compartment
  list(keep = keep & !dropped,
       key = if (length(compartment) > 1) "CMT",
       left_out = if (any(dropped)) {
         sprintf("%d samples of compartment %s (CMT)", sum(dropped),
                 paste(setdiff(present, compartment), collapse = ", "))
       })
}

# Times since the first dose, as numbers or datetimes; a date has no time
# of day to count from.
check_time_values <- function(values, column) {
  if (is_plain_number(values) && !is.logical(values) ||
      inherits(values, c("POSIXct", "POSIXlt")) ||
      is.character(values) && !is.object(values)) {
    return(invisible())
  }
  if (inherits(values, "Date")) {
    abort_arg(paste("`time` column `%s` holds dates without a time of day:",
                    "give times since the first dose, or datetimes."), column)
  }
  abort_arg("`time` column `%s` must hold numbers or datetimes, not %s.",
            column, describe_type(values))
}

check_times_known <- function(time, rows, row, column, what, data) {
  missing <- which(rows & is.na(time))
  if (length(missing) > 0) {
    at <- missing[[1]]
    abort_arg("`data` record %d (USUBJID = %s) is a %s without a time in `%s`.",
              row[[at]], data$USUBJID[[at]], what, column)
  }
}

# A dose into a vein is a bolus or an infusion, and the data do not say
# which: nca() must be told the route.
check_routes <- function(frame, column, rows, row, extra, frame_name) {
  if (!column %in% names(frame) || !is.null(extra$route)) return(invisible())
  route <- toupper(as.character(frame[[column]]))
  vein <- which(rows & !is.na(route) & grepl("INTRAVENOUS|INTRA-ARTERIAL|INTRAARTERIAL|^IV$",
                                             route))
  if (length(vein) > 0) {
    abort_arg(paste("`%s` record %d has %s %s, a bolus or an infusion: give",
                    "`route = \"bolus\"` or `route = \"infusion\"` (with",
                    "`duration`) among the further arguments."),
              frame_name, row[[vein[[1]]]], column, frame[[column]][[vein[[1]]]])
  }
}

# The dose events of ADaM dose records: the subject, the time and the amount
# (AVAL of a DOSE row, AMT of an EVID row), with ADPPK's additional doses.
adam_doses <- function(data, is_dose, row, time, conc, evid) {
  records <- data[is_dose, , drop = FALSE]
  amount <- if (is.null(evid)) records[[conc]] else records$AMT
  doses <- data.frame(USUBJID = records$USUBJID, stringsAsFactors = FALSE)
  doses[[time]] <- records[[time]]
  doses$AMT <- check_numeric(amount, "dose amount")
  if (!is.null(evid) && "ADDL" %in% names(records) &&
      any(!is.na(records$ADDL) & records$ADDL > 0)) {
    check_input_column(records, "II", "data", "data", "the interval of additional doses")
    doses$ADDL <- records$ADDL
    doses$II <- records$II
    doses <- expand_addl(doses, time = time, addl = "ADDL", ii = "II",
                         keys = "USUBJID", unit = time_unit_of(data[!is_dose, , drop = FALSE],
                                             "FRLTU") %||% "h")
    doses <- doses[c("USUBJID", time, "AMT")]
  }
  doses
}

# One value of a unit column among `rows`, or NULL when there is none.
single_unit <- function(values) {
  values <- unique(as.character(values[!is.na(values) & nzchar(trimws(values))]))
  if (length(values) == 0) NULL else values
}

time_unit_of <- function(samples, column) {
  if (!column %in% names(samples)) return(NULL)
  unit <- single_unit(samples[[column]])
  if (length(unit) > 1) {
    abort_arg("`data` column `%s` holds %d time units (%s): give the times in one.",
              column, length(unit), paste0('"', unit, '"', collapse = ", "))
  }
  if (is.null(unit)) return(NULL)
  words <- c(HOURS = "h", HOUR = "h", HR = "h", HRS = "h", H = "h",
             MINUTES = "min", MINUTE = "min", MIN = "min", DAYS = "d",
             DAY = "d", D = "d", WEEKS = "wk", WEEK = "wk", SECONDS = "s")
  key <- toupper(trimws(unit))
  if (key %in% names(words)) words[[key]] else unit
}

# The concentration unit: one per analyte, and one for the study when all
# analytes share it (else nca() is left without one).
conc_unit_of <- function(samples, column, analyte, row, frame = "data") {
  if (!column %in% names(samples)) return(NULL)
  groups <- if (is.null(analyte)) rep("", nrow(samples)) else samples[[analyte]]
  for (group in unique(groups)) {
    unit <- single_unit(samples[[column]][groups == group])
    if (length(unit) > 1) {
      at <- which(groups == group &
                    as.character(samples[[column]]) == unit[[2]])[[1]]
      abort_arg(paste("`%s` column `%s` holds %s and %s for analyte %s (record",
                      "%d): convert its concentrations to one unit first."),
                frame, column, unit[[1]], unit[[2]], group, row[[at]])
    }
  }
  unit <- single_unit(samples[[column]])
  if (length(unit) > 1) return(NULL)
  unit
}

dose_unit_of <- function(table, rows, row, columns, frame_name = "data") {
  column <- intersect(columns, names(table))[1]
  if (is.na(column)) return(NULL)
  unit <- single_unit(table[[column]][rows])
  if (length(unit) > 1) {
    at <- which(rows & as.character(table[[column]]) == unit[[2]])[[1]]
    abort_arg(paste("The doses are in %s and %s (`%s` column `%s`, record %d):",
                    "convert them to one unit first."), unit[[1]], unit[[2]],
              frame_name, column, row[[at]])
  }
  unit
}

# The columns among `columns` that hold one value per subject.
subject_constants <- function(samples, columns) {
  columns <- intersect(columns, names(samples))
  subject <- as.character(samples$USUBJID)
  Filter(function(column) {
    values <- as.character(samples[[column]])
    first <- values[match(subject, subject)]
    all(values == first | is.na(values) & is.na(first), na.rm = TRUE)
  }, columns)
}

tell_left_out <- function(left_out) {
  if (length(left_out) == 0) return(invisible())
  inform_arg("Left out of the analysis: %s.", paste(left_out, collapse = "; "))
}

check_dose_clock <- function(dose_clock) {
  if (is.null(dose_clock)) return(NULL)
  if (!is.character(dose_clock) || length(dose_clock) != 1 || is.na(dose_clock) ||
      !grepl("^([01][0-9]|2[0-3]):[0-5][0-9](:[0-5][0-9])?$", dose_clock)) {
    abort_arg(paste("`dose_clock` must be a clock time \"hh:mm\" or",
                    "\"hh:mm:ss\", such as \"08:00\"."))
  }
  dose_clock
}

date_only_pattern <- "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"

# The dose events of the EX records `rows`: each record's dates given their
# clock time, then expanded by its frequency.
sdtm_doses <- function(ex, rows, clock, tz) {
  records <- ex[rows, , drop = FALSE]
  start <- trimws(as.character(records$EXSTDTC))
  end <- if ("EXENDTC" %in% names(records)) {
    trimws(as.character(records$EXENDTC))
  } else {
    rep(NA_character_, length(rows))
  }
  no_start <- which(is.na(start) | !nzchar(start))
  if (length(no_start) > 0) {
    abort_arg("`ex` record %d (USUBJID = %s) has no EXSTDTC: its dose time is unknown.",
              rows[[no_start[[1]]]], records$USUBJID[[no_start[[1]]]])
  }
  date_only <- grepl(date_only_pattern, start)
  if (any(date_only) && is.null(clock)) {
    at <- which(date_only)[[1]]
    abort_arg(paste("`ex` record %d (USUBJID = %s) starts on %s, a date without",
                    "a time of day: the dose time is unknown. Give",
                    "`dose_clock`, the clock time of every dose dated without",
                    "one (such as \"08:00\"), or EXSTDTC with times."),
              rows[[at]], records$USUBJID[[at]], start[[at]])
  }
  start[date_only] <- paste0(start[date_only], "T", clock)
  # A record without an end is one dose (expand_ex() takes an end date in
  # its whole day).
  no_end <- is.na(end) | !nzchar(end)
  end[no_end] <- start[no_end]
  records$EXSTDTC <- start
  records$EXENDTC <- end
  records$.ex_record <- rows
  events <- expand_ex(records, start = "EXSTDTC", end = "EXENDTC",
                      frequency = "EXDOSFRQ", keys = c("USUBJID", ".ex_record"),
                      tz = tz)
  record <- match(events$.ex_record, rows)
  doses <- data.frame(USUBJID = records$USUBJID[record],
                      stringsAsFactors = FALSE)
  doses$ADTM <- as.POSIXct(events$EXSTDTC)
  doses$AMT <- check_numeric(records$EXDOSE[record], "ex` column `EXDOSE")
  doses
}
