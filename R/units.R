#' Units of the inputs, and the units every parameter follows from
#'
#' Give the units of time, concentration and dose, and every parameter's
#' unit follows: AUC conc*time, AUMC conc*time^2, LAMZ 1/time, clearance
#' dose/(conc*time), volumes dose/conc, dose-normalised parameters over dose,
#' percentages "%", counts and ratios no unit (""). A parameter whose unit
#' needs an input unit that is not given has none (`NA`).
#'
#' `preferred` asks for some parameters in other units: their values are
#' converted with the units package (udunits; install it to use
#' `preferred`) and reported beside the original ones in the long table
#' (`PPSTRESN`, `PPSTRESU`); a conversion between incompatible units is an
#' error naming both.
#'
#' Called on a result of [nca()], `nca_units()` returns its table of units.
#'
#' @param time,conc,dose Unit strings, such as `"h"`, `"ng/mL"`, `"mg"`, or
#'   the names of columns of the data holding them; a column must hold one
#'   unit for the whole study (convert the values first otherwise). Or
#'   `time` a result of [nca()], whose table of units is returned.
#' @param preferred `NULL`, or a named character vector of output units per
#'   parameter, such as `c(AUCIFO = "h*ug/mL", CLFO = "L/h")`.
#' @return A list of class `quenfold_units`; for a result of [nca()], a data
#'   frame with `PPTESTCD`, `unit`, `preferred` and `factor` (the factor that
#'   turns a value into the preferred unit).
#' @seealso [nca()], [as.data.frame.quenfold_nca()].
#' @examples
#' u <- nca_units(time = "h", conc = "mg/L", dose = "mg",
#'                preferred = c(CLFO = "L/h", AUCIFO = "h*ug/mL"))
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            units = u)
#' head(nca_units(fit))
#' @export
nca_units <- function(time = NULL, conc = NULL, dose = NULL, preferred = NULL) {
  if (inherits(time, "quenfold_nca")) return(unit_table(time))
  unit_string <- function(x, arg) {
    if (is.null(x)) return(NULL)
    if (!is.character(x) || length(x) != 1 || is.na(x) || !nzchar(x)) {
      abort_arg("`%s` must be a unit string, such as \"h\" or \"ng/mL\".", arg)
    }
    x
  }
  if (!is.null(preferred) &&
      (!is.character(preferred) || is.null(names(preferred)) ||
       anyNA(preferred) || any(!nzchar(names(preferred))))) {
    abort_arg("`preferred` must be a named character vector of units.")
  }
  if (anyDuplicated(names(preferred))) {
    abort_arg("`preferred` gives %s twice.",
              names(preferred)[anyDuplicated(names(preferred))])
  }
  structure(list(time = unit_string(time, "time"),
                 conc = unit_string(conc, "conc"),
                 dose = unit_string(dose, "dose"), preferred = preferred),
            class = "quenfold_units")
}

#' @export
print.quenfold_units <- function(x, ...) {
  cat("<nca_units>\n")
  for (field in c("time", "conc", "dose")) {
    cat(sprintf("  %-5s %s\n", paste0(field, ":"), x[[field]] %||% "(none)"))
  }
  if (!is.null(x$preferred)) {
    cat("  preferred: ", paste(names(x$preferred), x$preferred, sep = " = ",
                               collapse = ", "), "\n", sep = "")
  }
  invisible(x)
}

# The unit of each code, from the unit kind of the registry. Each part is
# parenthesised where it is composed, so that a dose per body weight
# ("mg/kg") divides as a whole.
parameter_units <- function(codes, units) {
  t <- units$time
  c <- units$conc
  d <- units$dose
  join <- function(...) {
    parts <- list(...)
    if (any(vapply(parts, is.null, logical(1)))) NA_character_ else paste0(...)
  }
  # A compound unit divides or is divided as a whole: "(ng/mL)/(mg/kg)".
  whole <- function(u) {
    if (is.null(u) || !grepl("[*/^ ]", u)) u else paste0("(", u, ")")
  }
  auc <- join(t, "*", c)
  by_kind <- c(
    conc = c %||% NA_character_, time = t %||% NA_character_, auc = auc,
    aumc = join(t, "^2*", c), rate = join("1/", t),
    clearance = join(whole(d), "/(", auc, ")"),
    volume = join(whole(d), "/", whole(c)),
    conc_per_dose = join(whole(c), "/", whole(d)),
    auc_per_dose = join("(", auc, ")/", whole(d)),
    percent = "%"
  )
  kind <- parameter_field(codes, "unit")
  unname(ifelse(is.na(kind) | kind == "", "", by_kind[kind]))
}

# Factors that turn values into the preferred units, checked at nca() time.
preferred_factors <- function(units, codes) {
  preferred <- units$preferred
  if (is.null(preferred)) return(NULL)
  # One set of preferred units serves every part of a study: a parameter
  # this result lacks (CLO of an oral study) is passed over, a code that is
  # no parameter at all is a mistake.
  unknown <- setdiff(names(preferred), c(parameter_registry$code, codes))
  if (length(unknown) > 0) {
    abort_arg("`units$preferred` names %s, which is not a parameter nca() computes.",
              unknown[[1]])
  }
  preferred <- preferred[names(preferred) %in% codes]
  if (!requireNamespace("units", quietly = TRUE)) {
    abort_arg("`units$preferred` needs the units package: install.packages(\"units\").")
  }
  from <- parameter_units(names(preferred), units)
  factors <- vapply(seq_along(preferred), function(i) {
    convert_unit(from[[i]], preferred[[i]], names(preferred)[[i]])
  }, numeric(1))
  stats::setNames(factors, names(preferred))
}

# The factor from one unit to another, by udunits alone: the strings are
# data, parsed as units and never evaluated.
convert_unit <- function(from, to, code) {
  if (is.na(from)) {
    abort_arg("%s has no unit to convert to \"%s\": give the input units.",
              code, to)
  }
  if (!nzchar(from)) from <- "1"
  tryCatch(
    suppressWarnings({
      value <- units::as_units(from, force_single_symbol = TRUE)
      units(value) <- units(units::as_units(to, force_single_symbol = TRUE))
      # udunits' factors carry rounding noise (ng/mL to ug/L is
      # 1.0000000000000004); no unit factor has more than 15 digits.
      signif(as.numeric(value), 15)
    }),
    error = function(e) {
      abort_arg("%s cannot be converted from \"%s\" to \"%s\".", code, from, to)
    }
  )
}

unit_table <- function(fit) {
  settings <- attr(fit, "nca")
  codes <- parameter_columns(fit)
  units <- settings$units %||% nca_units()
  pick <- function(named, missing) {
    if (is.null(named)) rep(missing, length(codes)) else unname(named[codes])
  }
  data.frame(PPTESTCD = codes, unit = parameter_units(codes, units),
             preferred = pick(units$preferred, NA_character_),
             factor = pick(settings$unit_factors, NA_real_),
             stringsAsFactors = FALSE)
}

# Units given as column names are read from the data: one unit per study,
# since a table whose rows differ in unit cannot be summarised. A string
# that names a column without unit strings is refused: it could be meant as
# a unit.
resolve_units <- function(data, units) {
  for (field in c("time", "conc", "dose")) {
    name <- units[[field]]
    if (is.null(name) || !name %in% names(data)) next
    column <- .subset2(data, name)
    if (!is.character(column) && !is.factor(column)) {
      abort_arg(paste("`units$%s` \"%s\" names a column of `data` that holds",
                      "no unit strings; rename the column to use \"%s\" as a",
                      "unit."), field, name, name)
    }
    values <- unique(as.character(column))
    values <- values[!is.na(values)]
    if (length(values) != 1) {
      abort_arg(paste("`units$%s` column `%s` holds %d units (%s); convert the",
                      "values to one unit first."), field, name, length(values),
                paste0('"', utils::head(values, 3), '"', collapse = ", "))
    }
    units[[field]] <- values
  }
  units
}

# The unit each code is reported in and the factor that takes the result's
# value there: the preferred unit where one was asked for, else its own.
report_units <- function(fit, codes) {
  table <- unit_table(fit)
  at <- match(codes, table$PPTESTCD)
  preferred <- table$preferred[at]
  factor <- table$factor[at]
  given <- !is.na(preferred)
  list(unit = ifelse(given, preferred, table$unit[at]),
       factor = ifelse(given & !is.na(factor), factor, 1))
}
