# Rounding of results for a report, in one place: observed concentrations
# and times to the precision of the data, derived values to significant
# figures (the PhUSE convention), counts as whole numbers. Trailing zeros
# are kept, since "5.70" and "5.7" say different things about precision.

report_rounding <- list(significant = 3, max_decimals = 4)

#' Results rounded for a report
#'
#' The rounding quenfold's reports, summaries and the character results of
#' PP (`PPORRES`, `PPSTRESC`) follow: observed values (CMAX, TMAX, CLST,
#' TLST, CMIN, TMIN, TLAG and the limits of the terminal phase) as
#' precisely as the data they were observed in were recorded (their
#' decimals, and no more significant digits than the data had), derived
#' values to 3 significant figures, counts as whole numbers; trailing zeros
#' are kept ("5.70"). When the data need more than 4 decimals (times from
#' datetimes, say), or an observed value was converted to a preferred unit,
#' it is rounded as a derived one. Values are in the units they are
#' reported in (the preferred units of [nca_units()]). The fit statistics
#' R2, R2ADJ and CORRXY keep 4 decimals, since 0.9995 is not 1.00.
#'
#' @param fit A result of [nca()].
#' @param codes `NULL` for every parameter of `fit`, or the codes to format.
#' @param significant Significant figures of derived values.
#' @return A data frame like `fit` with the parameters as character columns.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' head(round_results(fit)[, c("Subject", "CMAX", "TMAX", "AUCIFO", "LAMZHL")])
#' @export
round_results <- function(fit, codes = NULL, significant = report_rounding$significant) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  codes <- codes %||% parameter_columns(fit)
  check_summary_parameters(fit, codes)
  significant <- check_whole(significant, "significant", min = 1, max = 15)
  precision <- result_precision(fit)
  factors <- report_units(fit, codes)$factor
  out <- as.data.frame(unclass(fit), stringsAsFactors = FALSE)
  for (j in seq_along(codes)) {
    out[[codes[[j]]]] <- format_results(in_unit(out[[codes[[j]]]], factors[[j]]),
                                        codes[[j]], precision, significant,
                                        factors[[j]])
  }
  out
}

# How precisely the data were recorded, per observed kind: the decimals and
# the significant digits that write every sample exactly; NULL where the
# data are too fine to say (times from datetimes). A result without its
# samples judged them when it left them out.
result_precision <- function(fit) {
  record <- attr(fit, "record")
  record$precision %||% samples_precision(record$conc, record$time)
}

samples_precision <- function(conc, time) {
  precision <- function(x) {
    found <- recorded_precision(x, report_rounding$max_decimals)
    if (found[[1]] > report_rounding$max_decimals) return(NULL)
    list(decimals = found[[1]], significant = found[[2]])
  }
  list(conc = precision(conc), time = precision(time))
}

# Decimals of observed values as the data were recorded: those of the data,
# but no more digits than the data had (a concentration of 1860 recorded to
# 3 significant figures beside 5.23 is "1860", not "1860.00").
observed_decimals <- function(x, precision) {
  magnitude <- floor(log10(abs(x)))
  magnitude[!is.finite(magnitude)] <- 0
  pmin(precision$decimals, pmax(0, precision$significant - 1 - magnitude))
}

# Values in the unit a conversion `factor` leads to; doubles already there
# are taken as they are, sparing a copy of the column.
in_unit <- function(x, factor) if (is.double(x) && isTRUE(factor == 1)) x else x * factor

# Values of one parameter as report text; NA stays NA. `factor` is the
# conversion to a preferred unit, after which the data's decimals no longer
# apply.
format_results <- function(values, code, precision,
                           significant = report_rounding$significant,
                           factor = 1) {
  rule <- parameter_field(code, "rounding")
  if (is.na(rule)) rule <- "derived"
  if (rule == "count") return(format_decimals(values, 0))
  if (rule == "fit") return(format_decimals(values, 4))
  recorded <- if (rule == "observed" && isTRUE(factor == 1)) {
    precision[[parameter_field(code, "unit")]]
  }
  if (is.null(recorded)) return(format_significant(values, significant))
  write_distinct(values, function(x) {
    # A mean of observed values has no more digits than the data had.
    x <- signif(x, recorded$significant)
    format_decimals(x, observed_decimals(x, recorded))
  })
}

# `write` (a text for each value, by the value alone) applied to the
# distinct values only: observed values repeat the few values the data were
# recorded in, and mostly distinct ones gain nothing from matching. match()
# holds -0 equal to 0, so the distinct zero is made 0 and each -0 written by
# itself.
write_distinct <- function(values, write) {
  distinct <- unique(values)
  if (2 * length(distinct) > length(values)) return(write(values))
  zero <- which(distinct == 0)
  if (length(zero) == 0) return(write(distinct)[match(values, distinct)])
  distinct[zero] <- 0
  out <- write(distinct)[match(values, distinct)]
  negative <- which(1 / values == -Inf)
  if (length(negative) > 0) out[negative] <- write(values[negative])
  out
}

format_decimals <- function(x, decimals) {
  # round() takes no decimals for no values.
  if (length(x) == 0) return(character(0))
  fixed_text(round(x, decimals), decimals)
}

# Significant figures with their trailing zeros: 5.7 as "5.70", 12345 as
# "12300", 0.012345 as "0.0123".
format_significant <- function(x, significant) significant_text(x, significant)
