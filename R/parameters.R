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
  AUCIFPD = "AUC Infinity Pred Norm by Dose"
)

parameter_label <- function(code) {
  label <- unname(parameter_labels[code])
  interval <- startsWith(code, "AUCINT_")
  label[interval] <- paste(
    "AUC from", sub("^AUCINT_([^_]+)_(.+)$", "\\1 to \\2", code[interval])
  )
  label
}

parameter_columns <- function(x) {
  columns <- names(x)
  columns[columns %in% names(parameter_labels) | startsWith(columns, "AUCINT_")]
}


# The parameter table: the per-profile figures of the compiled pass turned
# into the parameters, every derived one computed once over all profiles.
nca_table <- function(values, study, settings) {
  figures <- column_reader(values)
  dose <- study$dose
  params <- observed_parameters(figures)
  params <- c(params, terminal_parameters(figures, params))
  params <- c(params, mrt_parameters(settings, params))
  if (!is.null(dose)) {
    params <- c(params, clearance_parameters(settings$route, dose, params))
  }
  if (settings$route == "bolus") {
    params <- c(params, list(
      C0 = figures("c0"), AUCPBEO = figures("aucback") / params$AUCIFO * 100
    ))
  }
  if (!is.null(dose)) params <- c(params, normalised_parameters(dose, params))
  params <- c(params, partial_parameters(settings$partial, figures))
  table <- c(
    study$keys, params,
    list(n_obs = as.integer(figures("nobs")), n_missing = study$n_missing,
         lambda_z_intercept = figures("lz_intercept"),
         note = note_text(figures("note"), settings))
  )
  attributes(table) <- list(
    names = names(table), class = c("quenfold_nca", "data.frame"),
    row.names = .set_row_names(nrow(values)),
    nca = settings[c("time", "conc", "by", "route", "duration", "auc_method")]
  )
  table
}

# Reads a column of the pass's matrix by name, as a plain vector.
column_reader <- function(values) {
  names <- colnames(values)
  rows <- seq_len(nrow(values))
  function(name) values[(match(name, names) - 1L) * length(rows) + rows]
}

observed_parameters <- function(figures) {
  list(CMAX = figures("cmax"), TMAX = figures("tmax"), CLST = figures("clast"),
       TLST = figures("tlast"), AUCLST = figures("auclst"),
       AUCALL = figures("aucall"), AUMCLST = figures("aumclst"))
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
    AUCIFO = aucifo, AUCIFP = aucifp,
    AUCPEO = percent_beyond(aucifo, base$AUCLST),
    AUCPEP = percent_beyond(aucifp, base$AUCLST),
    AUMCIFO = aumcifo, AUMCIFP = aumcifp,
    AUMCPEO = percent_beyond(aumcifo, base$AUMCLST),
    AUMCPEP = percent_beyond(aumcifp, base$AUMCLST)
  )
}

percent_beyond <- function(total, observed) (total - observed) / total * 100

# Mean residence times, less half the duration for an infusion.
mrt_parameters <- function(settings, params) {
  if (settings$route == "extravascular") {
    return(list(
      MRTEVLST = params$AUMCLST / params$AUCLST,
      MRTEVIFO = params$AUMCIFO / params$AUCIFO,
      MRTEVIFP = params$AUMCIFP / params$AUCIFP
    ))
  }
  half_infusion <- settings$duration / 2
  list(
    MRTIVLST = params$AUMCLST / params$AUCLST - half_infusion,
    MRTIVIFO = params$AUMCIFO / params$AUCIFO - half_infusion,
    MRTIVIFP = params$AUMCIFP / params$AUCIFP - half_infusion
  )
}

# Clearance and volumes, over F for extravascular data.
clearance_parameters <- function(route, dose, params) {
  lamz <- params$LAMZ
  aucifo <- params$AUCIFO
  aucifp <- params$AUCIFP
  if (route == "extravascular") {
    return(list(CLFO = dose / aucifo, CLFP = dose / aucifp,
                VZFO = dose / (lamz * aucifo), VZFP = dose / (lamz * aucifp)))
  }
  list(CLO = dose / aucifo, CLP = dose / aucifp,
       VZO = dose / (lamz * aucifo), VZP = dose / (lamz * aucifp),
       VSSO = params$MRTIVIFO * dose / aucifo,
       VSSP = params$MRTIVIFP * dose / aucifp)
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

note_text <- function(code, settings) {
  control <- settings$lambda_z
  from <- if (control$exclude_cmax %||% (settings$route != "bolus")) {
    "after"
  } else {
    "from"
  }
  texts <- character(length(note_codes))
  texts[note_codes[["no_positive"]]] <- "no positive concentration"
  texts[note_codes[["few_points"]]] <- sprintf("fewer than %d points %s Cmax",
                                               control$min_points, from)
  texts[note_codes[["no_lambda"]]] <-
    "no terminal window with a positive lambda_z"
  c(NA_character_, texts)[code + 1L]
}
