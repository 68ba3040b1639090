#' The parameters that nca() reports
#'
#' @return A data frame with the CDISC code (`PPTESTCD`) and label (`PPTEST`)
#'   of every parameter [nca()] can report.
#' @examples
#' head(nca_parameters())
#' @export
nca_parameters <- function() {
  data.frame(PPTESTCD = names(parameter_labels),
             PPTEST = unname(parameter_labels))
}

parameter_labels <- c(
  CMAX = "Max Conc", TMAX = "Time of CMAX", CLST = "Last Nonzero Conc",
  TLST = "Time of Last Nonzero Conc", AUCLST = "AUC to Last Nonzero Conc",
  AUCALL = "AUC All", AUMCLST = "AUMC to Last Nonzero Conc",
  LAMZ = "Lambda z", LAMZHL = "Half-Life Lambda z",
  LAMZNPT = "Number of Points for Lambda z",
  LAMZLL = "Lambda z Lower Limit", LAMZUL = "Lambda z Upper Limit",
  R2 = "R Squared", R2ADJ = "R Squared Adjusted",
  CORRXY = "Correlation Between TimeX and Log ConcY",
  LAMZSPN = "Lambda z Span", AUCIFO = "AUC Infinity Obs",
  AUCIFP = "AUC Infinity Pred", AUCPEO = "AUC %Extrapolation Obs",
  AUCPEP = "AUC %Extrapolation Pred", AUMCIFO = "AUMC Infinity Obs",
  AUMCIFP = "AUMC Infinity Pred", AUMCPEO = "AUMC % Extrapolation Obs",
  AUMCPEP = "AUMC % Extrapolation Pred",
  MRTEVLST = "MRT Extravasc to Last Nonzero Conc",
  MRTEVIFO = "MRT Extravasc Infinity Obs",
  MRTEVIFP = "MRT Extravasc Infinity Pred",
  CLFO = "Total CL Obs by F", CLFP = "Total CL Pred by F",
  VZFO = "Vz Obs by F", VZFP = "Vz Pred by F",
  MRTIVLST = "MRT Intravasc to Last Nonzero Conc",
  MRTIVIFO = "MRT Intravasc Infinity Obs",
  MRTIVIFP = "MRT Intravasc Infinity Pred",
  CLO = "Total CL Obs", CLP = "Total CL Pred", VZO = "Vz Obs",
  VZP = "Vz Pred", VSSO = "Vol Dist Steady State Obs",
  VSSP = "Vol Dist Steady State Pred", C0 = "Initial Conc",
  AUCPBEO = "AUC %Back Extrapolation Obs",
  CMAXD = "Max Conc Norm by Dose",
  AUCLSTD = "AUC to Last Nonzero Conc Norm by Dose",
  AUCIFOD = "AUC Infinity Obs Norm by Dose",
  AUCIFPD = "AUC Infinity Pred Norm by Dose",
  AUCTAU = "AUC Over Dosing Interval", AUMCTAU = "AUMC Over Dosing Interval",
  CMIN = "Min Conc", TMIN = "Time of CMIN Observation",
  CTAU = "Conc at End of Dosing Interval", CAVG = "Average Concentration",
  FLUCP = "Fluctuation%", FLUCPTAU = "Fluctuation% Tau", SWING = "Swing",
  SWINGTAU = "Swing Tau", AILAMZ = "Accumulation Index using Lambda z",
  CLFTAU = "Total CL by F for Dose Int", VZFTAU = "Vz for Dose Int by F",
  CLTAU = "Total CL for Dose Int", VZTAU = "Vz for Dose Int",
  TLAG = "Time Until First Nonzero Conc", CLSTP = "Last Nonzero Conc Pred",
  AUCPBEP = "AUC %Back Extrapolation Pred",
  LAMZMTD = "Lambda z Method", FLGR2ADJ = "R Squared Adjusted Flag",
  FLGAUCPE = "AUC %Extrapolation Flag", FLGSPAN = "Lambda z Span Flag"
)

parameter_label <- function(code) {
  label <- unname(parameter_labels[code])
  interval <- startsWith(code, "AUCINT_")
  label[interval] <- paste(
    "AUC from", sub("^AUCINT_([^_]+)_(.+)$", "\\1 to \\2", code[interval])
  )
  label
}

# Every column name a result may have besides its keys.
result_columns <- function() {
  c(names(parameter_labels), "n_obs", "n_missing", "n_predose", "n_excluded",
    "n_blq", "n_dropped", "lambda_z_intercept", "note")
}

# The numeric parameters of a result; the method and flag columns are
# reported beside them.
parameter_columns <- function(x) {
  columns <- names(x)
  columns <- columns[columns %in% names(parameter_labels) |
                       startsWith(columns, "AUCINT_")]
  columns[vapply(unclass(x)[columns], is.numeric, logical(1))]
}


# The parameter table: the per-profile figures of the compiled pass turned
# into the parameters, every derived one computed once over all profiles.
nca_table <- function(values, study, settings) {
  figures <- column_reader(values)
  n <- nrow(values)
  dosing <- lapply(study$dosing, function(x) if (!is.null(x)) rep_len(x, n))
  notes <- note_book(note_text(figures("note"), settings, dosing$route,
                               rep_len(study$terminal$min_points, n),
                               rep_len(study$terminal$start_after, n)))
  if (!is.null(dosing$dose)) notes$add(is.na(dosing$dose), "no dose")
  params <- parameter_list(figures, dosing, settings, notes)
  table <- c(
    study$keys, params,
    list(n_obs = as.integer(figures("nobs")), n_missing = study$n_missing,
         n_predose = as.integer(figures("n_predose")),
         n_excluded = study$n_excluded,
         n_blq = as.integer(figures("n_blq")),
         n_dropped = as.integer(figures("n_dropped")),
         lambda_z_intercept = figures("lz_intercept"), note = notes$text())
  )
  if (!is.null(settings$units$preferred)) {
    numeric <- vapply(params, is.numeric, logical(1))
    settings$unit_factors <- preferred_factors(settings$units,
                                               names(params)[numeric])
  }
  attributes(table) <- list(
    names = names(table), class = c("quenfold_nca", "data.frame"),
    row.names = .set_row_names(n), nca = settings,
    samples = study_record(study)
  )
  table
}

# The parameters in the order of the table: exposure, terminal phase, the
# dosing interval, by route, bolus, dose-normalised, partial areas, flags.
parameter_list <- function(figures, dosing, settings, notes) {
  route <- dosing$route
  steady <- if (is.null(dosing$tau)) logical(length(route)) else !is.na(dosing$tau)
  params <- observed_parameters(figures, route)
  params <- c(params, terminal_parameters(figures, params))
  if (any(steady)) {
    params <- c(params, interval_parameters(figures, dosing$tau, params,
                                            steady, notes))
  }
  for (group in c("extravascular", "intravascular")) {
    rows <- (route == "extravascular") == (group == "extravascular")
    if (any(rows)) {
      params <- c(params, route_parameters(group, rows, dosing, steady,
                                           params, notes))
    }
  }
  bolus <- route == "bolus"
  if (any(bolus)) {
    params <- c(params, list(
      C0 = only(figures("c0"), bolus),
      AUCPBEO = only(figures("aucback") / params$AUCIFO * 100, bolus),
      AUCPBEP = only(figures("aucback") / params$AUCIFP * 100, bolus)
    ))
  }
  if (!is.null(dosing$dose)) {
    params <- c(params, normalised_parameters(dosing$dose, params))
  }
  c(params, partial_parameters(settings$partial, figures),
    flag_columns(settings$flags, params))
}

# The values of `x` on the rows where it `applies`, NA elsewhere.
only <- function(x, applies) {
  x[!applies] <- NA
  x
}

# Notes per profile, each said once: a parameter that cannot be computed
# says why.
note_book <- function(initial) {
  notes <- initial
  list(
    add = function(rows, text) {
      rows <- rows & !is.na(rows)
      fresh <- rows & is.na(notes)
      again <- rows & !is.na(notes) & !grepl(text, notes, fixed = TRUE)
      notes[fresh] <<- text
      notes[again] <<- paste(notes[again], text, sep = "; ")
    },
    text = function() notes
  )
}

# num / den, NA with a note where the denominator is 0, never Inf.
ratio <- function(num, den, notes, what) {
  zero <- !is.na(den) & den == 0
  if (any(zero)) notes$add(zero, paste(what, "is 0"))
  out <- num / den
  out[zero] <- NA
  out
}

# Reads a column of the pass's matrix by name, as a plain vector.
column_reader <- function(values) {
  names <- colnames(values)
  rows <- seq_len(nrow(values))
  function(name) values[(match(name, names) - 1L) * length(rows) + rows]
}

observed_parameters <- function(figures, route) {
  extravascular <- route == "extravascular"
  c(list(CMAX = figures("cmax"), TMAX = figures("tmax")),
    if (any(extravascular)) list(TLAG = only(figures("tlag"), extravascular)),
    list(CLST = figures("clast"), TLST = figures("tlast"),
         AUCLST = figures("auclst"), AUCALL = figures("aucall"),
         AUMCLST = figures("aumclst")))
}

# The chosen terminal phase and the extrapolations to infinity it allows,
# from the observed (O) or the predicted (P) last concentration.
terminal_parameters <- function(figures, base) {
  lamz <- figures("lz_lambda")
  r2 <- figures("lz_r2")
  half_life <- log(2) / lamz
  clst <- base$CLST
  tlst <- base$TLST
  clst_pred <- exp(figures("lz_intercept") - lamz * tlst)
  aucifo <- base$AUCLST + clst / lamz
  aucifp <- base$AUCLST + clst_pred / lamz
  aumcifo <- base$AUMCLST + clst * tlst / lamz + clst / lamz^2
  aumcifp <- base$AUMCLST + clst_pred * tlst / lamz + clst_pred / lamz^2
  list(
    LAMZ = lamz, LAMZHL = half_life, LAMZNPT = as.integer(figures("lz_n")),
    LAMZLL = figures("lz_start"), LAMZUL = figures("lz_end"), R2 = r2,
    R2ADJ = figures("lz_adj_r2"), CORRXY = -sqrt(r2),
    LAMZSPN = (figures("lz_end") - figures("lz_start")) / half_life,
    LAMZMTD = c(NA, names(lambda_z_methods))[figures("lz_method") + 1],
    CLSTP = clst_pred, AUCIFO = aucifo, AUCIFP = aucifp,
    AUCPEO = percent_beyond(aucifo, base$AUCLST),
    AUCPEP = percent_beyond(aucifp, base$AUCLST),
    AUMCIFO = aumcifo, AUMCIFP = aumcifp,
    AUMCPEO = percent_beyond(aumcifo, base$AUMCLST),
    AUMCPEP = percent_beyond(aumcifp, base$AUMCLST)
  )
}

percent_beyond <- function(total, observed) (total - observed) / total * 100

# The dosing interval of a steady state, from 0 (the dose) to tau.
interval_parameters <- function(figures, tau, params, steady, notes) {
  auctau <- only(figures("auctau"), steady)
  cmin <- only(figures("cmin"), steady)
  ctau <- only(figures("ctau"), steady)
  cmax <- params$CMAX
  cavg <- auctau / tau
  list(
    AUCTAU = auctau, AUMCTAU = only(figures("aumctau"), steady), CMIN = cmin,
    TMIN = only(figures("tmin"), steady), CTAU = ctau, CAVG = cavg,
    FLUCP = 100 * ratio(cmax - cmin, cavg, notes, "CAVG"),
    FLUCPTAU = 100 * ratio(cmax - ctau, cavg, notes, "CAVG"),
    SWING = ratio(cmax - cmin, cmin, notes, "CMIN"),
    SWINGTAU = ratio(cmax - ctau, ctau, notes, "CTAU"),
    AILAMZ = only(1 / (1 - exp(-params$LAMZ * tau)), steady)
  )
}

# Mean residence times (less half the duration of an infusion), and with a
# dose, clearance and volumes (over F for extravascular data): from AUCinf
# after a single dose, from AUCTAU at steady state.
route_parameters <- function(group, rows, dosing, steady, params, notes) {
  tau <- dosing$tau
  shift <- if (group == "extravascular") 0 else dosing$duration / 2
  mrt_inf <- function(aucinf, aumcinf) {
    single <- aumcinf / aucinf
    if (!any(steady)) return(single - shift)
    at_steady <- ratio(params$AUMCTAU + tau * (aucinf - params$AUCTAU),
                       params$AUCTAU, notes, "AUCTAU")
    single[steady] <- at_steady[steady]
    single - shift
  }
  mrt <- list(params$AUMCLST / params$AUCLST - shift,
              mrt_inf(params$AUCIFO, params$AUMCIFO),
              mrt_inf(params$AUCIFP, params$AUMCIFP))
  prefix <- if (group == "extravascular") "MRTEV" else "MRTIV"
  out <- stats::setNames(lapply(mrt, only, rows),
                         paste0(prefix, c("LST", "IFO", "IFP")))
  if (is.null(dosing$dose)) return(out)
  c(out, clearance_parameters(group, rows, dosing$dose, steady, params, out,
                              notes))
}

clearance_parameters <- function(group, rows, dose, steady, params, mrt,
                                 notes) {
  lamz <- params$LAMZ
  single <- rows & !steady
  at_steady <- rows & steady
  names <- if (group == "extravascular") {
    c("CLFO", "CLFP", "VZFO", "VZFP", "CLFTAU", "VZFTAU")
  } else {
    c("CLO", "CLP", "VZO", "VZP", "CLTAU", "VZTAU")
  }
  out <- list()
  if (any(single)) {
    out <- stats::setNames(lapply(list(
      dose / params$AUCIFO, dose / params$AUCIFP,
      dose / (lamz * params$AUCIFO), dose / (lamz * params$AUCIFP)
    ), only, single), names[1:4])
  }
  cltau <- ratio(dose, params$AUCTAU %||% NA_real_, notes, "AUCTAU")
  if (any(at_steady)) {
    out <- c(out, stats::setNames(lapply(list(
      cltau, ratio(dose, lamz * params$AUCTAU, notes, "AUCTAU")
    ), only, at_steady), names[5:6]))
  }
  if (group == "intravascular") {
    vss <- function(mrt, aucinf) {
      out <- mrt * dose / aucinf
      out[steady] <- (mrt * cltau)[steady]
      only(out, rows)
    }
    out <- c(out, list(VSSO = vss(mrt$MRTIVIFO, params$AUCIFO),
                       VSSP = vss(mrt$MRTIVIFP, params$AUCIFP)))
  }
  out
}

normalised_parameters <- function(dose, params) {
  list(CMAXD = params$CMAX / dose, AUCLSTD = params$AUCLST / dose,
       AUCIFOD = params$AUCIFO / dose, AUCIFPD = params$AUCIFP / dose)
}

partial_parameters <- function(partial, figures) {
  if (is.null(partial)) return(list())
  areas <- lapply(seq_len(nrow(partial)), function(j) {
    figures(paste0("partial_", j))
  })
  stats::setNames(areas, partial$name)
}

# Why a profile has no terminal phase, from the pass's note code.
note_text <- function(code, settings, route, min_points, start_after) {
  control <- settings$lambda_z
  exclude_cmax <- rep_len(control$exclude_cmax %||% (route != "bolus"),
                          length(code))
  text <- rep(NA_character_, length(code))
  text[code == note_codes[["no_positive"]]] <- "no positive concentration"
  few <- code == note_codes[["few_points"]]
  if (any(few)) {
    # The bounds in effect say why the points are too few.
    bounds <- paste0(
      ifelse(is.finite(start_after[few]), " and after start_after", ""),
      ifelse(rep_len(route, length(code))[few] == "infusion",
             " and from the end of the infusion", "")
    )
    text[few] <- sprintf("fewer than %d points %s Cmax%s", min_points[few],
                         ifelse(exclude_cmax[few], "after", "from"), bounds)
  }
  text[code == note_codes[["no_lambda"]]] <-
    "no terminal window with a positive lambda_z"
  text[code == note_codes[["chosen_no_lambda"]]] <-
    "the chosen terminal samples give no positive lambda_z"
  text
}
