#' Units of the inputs, and the units every parameter follows from
#'
#' Give the units of time, concentration and dose (and for urine, of the
#' collected volumes), and every parameter's
#' unit follows, written as CDISC's PK units code list (PKUNIT) writes them:
#' AUC `"h*ng/mL"`, AUMC `"h2*ng/mL"`, LAMZ `"/h"`, dose-normalised values
#' `"ng/mL/mg"` and `"h*ng/mL/mg"`, percentages "%", counts and ratios no unit
#' (""). Clearances and volumes are reported in litres, "L/h" and "L" (with
#' a dose per body weight, "L/h/kg" and "L/kg"), whenever the dose is a mass
#' (or an amount) and the concentration the same over a volume: with a dose
#' in mg and concentrations in ng/mL, CLFO = dose / AUCIFO is multiplied by
#' 1000 to be in L/h. Otherwise they keep the composed unit, such as
#' `"mg/(h*nmol/L)"`. A parameter whose unit needs an input unit that is not
#' given has none (`NA`).
#'
#' Urine amounts (RCAMINT, AURC) are concentration times volume, in the
#' mass or amount of the concentration when the volume units allow it (ng/mL
#' times mL is "ng"; times L, the values are multiplied by 1000), excretion
#' rates that amount per time ("ng/h"), and renal clearance in litres per
#' time as clearances are.
#'
#' `preferred` asks for parameters in other units, by code or by kind of
#' unit (`clearance`, `volume`, `auc`, `aumc`, `conc`, `time`, `rate`,
#' `conc_per_dose`, `auc_per_dose`, `amount`, `excretion_rate`,
#' `urine_volume`, `renal_clearance`); a code takes precedence over its kind.
#' Their values are converted with the units package (udunits; install it
#' to use `preferred`) and reported in those units by the long table
#' (`PPSTRESN`, `PPSTRESU`), `print()`, `summary()` and the CDISC datasets;
#' a conversion between incompatible units is an error naming both.
#'
#' Called on a result of [nca()], `nca_units()` returns its table of units.
#'
#' @param time,conc,dose Unit strings, such as `"h"`, `"ng/mL"`, `"mg"`, or
#'   the names of columns of the data holding them; a column must hold one
#'   unit for the whole study (convert the values first otherwise). Or
#'   `time` a result of [nca()], whose table of units is returned.
#' @param volume The unit of the collected urine volumes of [nca_urine()],
#'   such as `"mL"`, or the name of a column holding it.
#' @param preferred `NULL`, or a named character vector of output units by
#'   parameter code or kind of unit, such as `c(auc = "h*ug/mL", clearance =
#'   "mL/min", CMAX = "ug/L")`.
#' @return A list of class `quenfold_units`; for a result of [nca()], a data
#'   frame with `PPTESTCD`, `unit`, `preferred` and `factor` (the factor that
#'   turns a value into the preferred unit).
#' @seealso [nca()], [as.data.frame.quenfold_nca()].
#' @examples
#' u <- nca_units(time = "h", conc = "mg/L", dose = "mg",
#'                preferred = c(clearance = "mL/min", AUCIFO = "h*ug/mL"))
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
#'            units = u)
#' head(nca_units(fit))
#' @export
nca_units <- function(time = NULL, conc = NULL, dose = NULL, preferred = NULL,
                      volume = NULL) {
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
                 dose = unit_string(dose, "dose"), preferred = preferred,
                 volume = unit_string(volume, "volume")),
            class = "quenfold_units")
}

# The units given for the inputs, in the order they are shown.
input_unit_fields <- c("time", "conc", "dose", "volume")

#' @export
print.quenfold_units <- function(x, ...) {
  cat("<nca_units>\n")
  for (field in input_unit_fields) {
    if (field == "volume" && is.null(x$volume)) next
    cat(sprintf("  %-5s %s\n", paste0(field, ":"), x[[field]] %||% "(none)"))
  }
  if (!is.null(x$preferred)) {
    cat("  preferred: ", paste(names(x$preferred), x$preferred, sep = " = ",
                               collapse = ", "), "\n", sep = "")
  }
  invisible(x)
}

# The unit of each code, from the unit kind of the registry, written as
# CDISC's PK units write them ("h*ng/mL", "h2*ng/mL", "/h", "ng/mL/mg"). A
# dose per body weight ("mg/kg") divides as a whole: "h*ng/mL/(mg/kg)".
# Clearances and volumes are in litres where the dose and concentration
# units allow it (see result_scales()).
parameter_units <- function(codes, units) {
  t <- units$time
  c <- units$conc
  d <- units$dose
  # A part that is not known (NULL, or NA for a composed part) leaves the
  # whole unknown.
  join <- function(...) {
    parts <- list(...)
    unknown <- vapply(parts, function(p) is.null(p) || anyNA(p), logical(1))
    if (any(unknown)) NA_character_ else paste0(...)
  }
  whole <- function(u) {
    if (is.null(u) || !grepl("[*/^ ]", u)) u else paste0("(", u, ")")
  }
  litres <- litre_units(units)
  auc <- join(t, "*", c)
  by_kind <- c(
    conc = c %||% NA_character_, time = t %||% NA_character_, auc = auc,
    aumc = join(t, "2*", c), rate = join("/", t),
    clearance = litres$clearance %||% join(whole(d), "/(", auc, ")"),
    volume = litres$volume %||% join(whole(d), "/", whole(c)),
    conc_per_dose = join(c, "/", whole(d)),
    auc_per_dose = join(auc, "/", whole(d)),
    percent = "%",
    urine_unit_kinds(units, join, whole)
  )
  kind <- parameter_field(codes, "unit")
  unname(ifelse(is.na(kind) | kind == "", "", by_kind[kind]))
}

# Powers of ten of the units a dose and a concentration are written in, so
# that dose / concentration can be read in litres exactly.
unit_powers <- list(
  mass = c(kg = 3, g = 0, mg = -3, ug = -6, mcg = -6, "\u00b5g" = -6,
           ng = -9, pg = -12, fg = -15),
  amount = c(mol = 0, mmol = -3, umol = -6, "\u00b5mol" = -6, nmol = -9,
             pmol = -12),
  # Volumes are often written in lower case ("ug/ml"); prefixes of mass
  # are not, since "Mg" is not "mg".
  volume = c(L = 0, dL = -1, mL = -3, uL = -6, "\u00b5L" = -6,
             l = 0, dl = -1, ml = -3, ul = -6)
)

# A unit's family and power of ten ("ng" is mass, -9); NULL if unknown.
unit_power <- function(unit) {
  for (family in names(unit_powers)) {
    at <- match(unit, names(unit_powers[[family]]))
    if (!is.na(at)) return(list(family = family, power = unit_powers[[family]][[at]]))
  }
  NULL
}

# Clearance in L/time and volume in L (per body weight, "L/h/kg", with a
# dose per body weight) when the dose is a mass or an amount and the
# concentration the same over a volume; the factor from dose / (conc) to
# litres. NULL when the units do not allow it.
litre_units <- function(units) {
  units <- unclass(units)
  if (is.null(units$dose) || is.null(units$conc)) return(list())
  dose <- strsplit(units$dose, "/", fixed = TRUE)[[1]]
  conc <- strsplit(units$conc, "/", fixed = TRUE)[[1]]
  if (length(dose) > 2 || length(conc) != 2) return(list())
  given <- unit_power(dose[[1]])
  over <- unit_power(conc[[1]])
  volume <- unit_power(conc[[2]])
  if (is.null(given) || is.null(over) || is.null(volume) ||
      given$family != over$family || volume$family != "volume") {
    return(list())
  }
  per <- if (length(dose) == 2) paste0("/", dose[[2]]) else ""
  list(volume = paste0("L", per),
       clearance = if (!is.null(units$time)) paste0("L/", units$time, per),
       factor = 10^(given$power - over$power + volume$power))
}

# The result's clearances and volumes in litres: dose / concentration
# scaled by the factor of litre_units().
# A clearance needs the time unit as well: without one it has no unit and
# keeps its value.
in_litres <- function(params, units) {
  litres <- litre_units(units)
  if (is.null(litres$factor) || litres$factor == 1) return(params)
  kinds <- c("clearance", "volume")[c(!is.null(litres$clearance), TRUE)]
  kind <- parameter_field(names(params), "unit")
  for (code in names(params)[kind %in% kinds]) {
    params[[code]] <- params[[code]] * litres$factor
  }
  params
}

# The kinds of unit a preference may name instead of a code.
unit_kinds <- setdiff(unique(parameter_registry$unit), "")

# The preferred unit of each of `codes`: its own, else its kind's
# (`clearance = "mL/min"`); NULL when none was asked for.
preferred_by_code <- function(preferred, codes) {
  if (is.null(preferred)) return(NULL)
  by_kind <- unname(preferred[parameter_field(codes, "unit")])
  out <- stats::setNames(ifelse(codes %in% names(preferred),
                                unname(preferred[codes]), by_kind), codes)
  out[!is.na(out)]
}

# Factors that turn values into the preferred units, checked at nca() time.
preferred_factors <- function(units, codes) {
  if (is.null(units$preferred)) return(NULL)
  # One set of preferred units serves every part of a study: a parameter
  # this result lacks (CLO of an oral study) is passed over, a code that is
  # no parameter or unit kind at all is a mistake.
  unknown <- setdiff(names(units$preferred),
                     c(parameter_registry$code, codes, unit_kinds))
  if (length(unknown) > 0) {
    abort_arg(paste("`units$preferred` names %s, which is neither a parameter",
                    "nca() computes nor a kind of unit (%s)."), unknown[[1]],
              paste(unit_kinds, collapse = ", "))
  }
  preferred <- preferred_by_code(units$preferred, codes)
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
  # udunits reads a rate as "1/h", CDISC writes it "/h".
  from <- sub("^/", "1/", from)
  to <- sub("^/", "1/", to)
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
             preferred = pick(preferred_by_code(units$preferred, codes),
                              NA_character_),
             factor = pick(settings$unit_factors, NA_real_),
             stringsAsFactors = FALSE)
}

# Units given as column names are read from the data: one unit per study,
# since a table whose rows differ in unit cannot be summarised. A string
# that names a column without unit strings is refused: it could be meant as
# a unit.
resolve_units <- function(data, units) {
  for (field in input_unit_fields) {
    name <- .subset2(units, field)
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

# A label with its unit in brackets: "Cmax (ng/mL)"; the label alone where
# the unit is unknown or none.
with_unit <- function(label, unit) {
  if (is.null(unit)) return(label)
  ifelse(is.na(unit) | !nzchar(unit), label, sprintf("%s (%s)", label, unit))
}

# The units of urine's amounts, rates, volumes and renal clearance (see
# urine_amount()); `units$plasma_conc` is the concentration unit of the
# plasma result that renal clearance divides by.
urine_unit_kinds <- function(units, join, whole) {
  amount <- urine_amount(units)$unit
  t <- units$time
  renal <- litre_units(list(dose = amount, conc = units$plasma_conc, time = t))
  c(amount = amount, excretion_rate = join(amount, "/", t),
    urine_volume = units$volume %||% NA_character_,
    renal_clearance = renal$clearance %||%
      join(whole(amount), "/(", t, "*", units$plasma_conc, ")"))
}

# The amount in a urine collection, concentration times volume: in the mass
# or amount of the concentration with the factor that takes the volume to
# the concentration's ("ng/mL" times "L" is "ng", times 1000), else the
# composed unit with factor 1; NA without both units.
urine_amount <- function(units) {
  conc <- units$conc
  volume <- units$volume
  if (is.null(conc) || is.null(volume)) {
    return(list(unit = NA_character_, factor = 1))
  }
  parts <- strsplit(conc, "/", fixed = TRUE)[[1]]
  over <- if (length(parts) == 2) unit_power(parts[[2]])
  collected <- unit_power(volume)
  if (is.null(over) || is.null(collected) || over$family != "volume" ||
      collected$family != "volume") {
    return(list(unit = paste0(conc, "*", volume), factor = 1))
  }
  list(unit = parts[[1]], factor = 10^(collected$power - over$power))
}

# The factor that takes an amount to the unit of the dose, for a percent of
# the dose recovered: 1 when the units are the same or both unknown, an
# error when only one is known or they cannot be compared.
amount_to_dose <- function(amount, dose) {
  if (is.na(amount) && is.null(dose) || identical(amount, dose)) return(1)
  if (is.na(amount) || is.null(dose)) {
    abort_arg(paste("The percent of the dose recovered needs the units of",
                    "both the amounts and the dose, or of neither: %s."),
              if (is.null(dose)) "give nca_units(dose =)" else
                "give nca_units(conc =, volume =)")
  }
  from <- unit_power(amount)
  to <- unit_power(dose)
  if (is.null(from) || is.null(to) || from$family != to$family) {
    abort_arg(paste("The amount recovered is in \"%s\" and the dose in \"%s\":",
                    "give units of one kind (a mass, or an amount of",
                    "substance), so that the percent of the dose is known."),
              amount, dose)
  }
  10^(from$power - to$power)
}
