# The parameter registry: every fact about a parameter, stated once. Labels,
# unit kinds, summary statistics, the headline set, the result's columns,
# the flag names and the reasons for a missing value are all read from it.
#
# unit:    what its unit is made of (see parameter_units()); "" for none.
# summary: the statistics reported for it: "geometric", "median", "mean", or
#          "none" (fit diagnostics, shown only when asked for).
# headline: its place among the columns print() shows, "" for none.
# route:   the profiles it applies to: "any", "extravascular",
#          "intravascular", "bolus" or "infusion".
# dosing:  "any", "single" (not at steady state), "interval" (over a dosing
#          interval, at steady state or not) or "steady" (at steady state).
# needs:   what it cannot be computed without, in the order a missing value
#          is explained: "samples" (samples after the dose, in the dosing
#          interval at steady state), "positive" (a positive concentration),
#          "terminal" (a terminal phase), "tail" (a terminal phase, should the
#          value lie past the last sample), "dose", "uninterrupted" (a curve
#          to infinity that no next dose interrupts).
# figure:  the column of the compiled pass it is read from, if any.
registry_table <- function(...) {
  cells <- c(...)
  fields <- c("code", "label", "unit", "summary", "headline", "route",
              "dosing", "needs", "figure")
  table <- as.data.frame(matrix(cells, ncol = length(fields), byrow = TRUE,
                                dimnames = list(NULL, fields)),
                         stringsAsFactors = FALSE)
  table$headline <- suppressWarnings(as.integer(table$headline))
  table$figure[table$figure == ""] <- NA
  table
}

parameter_registry <- registry_table(
  # code, label, unit, summary, headline, route, dosing, needs, figure
  "CMAX", "Max Conc", "conc", "geometric", "1", "any", "any", "samples", "cmax",
  "TMAX", "Time of CMAX Observation", "time", "median", "2", "any", "any", "positive", "tmax",
  "TLAG", "Time Until First Nonzero Conc", "time", "median", "", "extravascular", "any", "positive", "tlag",
  "CLST", "Last Nonzero Conc", "conc", "geometric", "", "any", "any", "positive", "clast",
  "TLST", "Time of Last Nonzero Conc", "time", "median", "3", "any", "any", "positive", "tlast",
  "AUCLST", "AUC to Last Nonzero Conc", "auc", "geometric", "4", "any", "any", "samples", "auclst",
  "AUCALL", "AUC All", "auc", "geometric", "", "any", "any", "samples", "aucall",
  "AUMCLST", "AUMC to Last Nonzero Conc", "aumc", "geometric", "", "any", "any", "samples", "aumclst",
  "LAMZ", "Lambda z", "rate", "mean", "", "any", "any", "terminal", "lz_lambda",
  "LAMZHL", "Half-Life Lambda z", "time", "mean", "6", "any", "any", "terminal", "lz_half_life",
  "LAMZNPT", "Number of Points for Lambda z", "", "none", "7", "any", "any", "terminal", "lz_n",
  "LAMZLL", "Lambda z Lower Limit", "time", "none", "", "any", "any", "terminal", "lz_start",
  "LAMZUL", "Lambda z Upper Limit", "time", "none", "", "any", "any", "terminal", "lz_end",
  "R2", "R Squared", "", "none", "", "any", "any", "terminal", "lz_r2",
  "R2ADJ", "R Squared Adjusted", "", "mean", "8", "any", "any", "terminal", "lz_adj_r2",
  "CORRXY", "Correlation Between TimeX and Log ConcY", "", "none", "", "any", "any", "terminal", "lz_corr_xy",
  "LAMZSPN", "Lambda z Span", "", "mean", "", "any", "any", "terminal", "lz_span",
  "LAMZMTD", "Lambda z Method", "", "none", "", "any", "any", "terminal", "lz_method",
  "CLSTP", "Last Nonzero Conc Pred", "conc", "geometric", "", "any", "any", "terminal", "clast_pred",
  "AUCIFO", "AUC Infinity Obs", "auc", "geometric", "5", "any", "any", "uninterrupted terminal", "aucinf_obs",
  "AUCIFP", "AUC Infinity Pred", "auc", "geometric", "", "any", "any", "uninterrupted terminal", "aucinf_pred",
  "AUCPEO", "AUC %Extrapolation Obs", "percent", "mean", "9", "any", "any", "uninterrupted terminal", "aucpe_obs",
  "AUCPEP", "AUC %Extrapolation Pred", "percent", "mean", "", "any", "any", "uninterrupted terminal", "aucpe_pred",
  "AUMCIFO", "AUMC Infinity Obs", "aumc", "geometric", "", "any", "any", "uninterrupted terminal", "aumcinf_obs",
  "AUMCIFP", "AUMC Infinity Pred", "aumc", "geometric", "", "any", "any", "uninterrupted terminal", "aumcinf_pred",
  "AUMCPEO", "AUMC % Extrapolation Obs", "percent", "mean", "", "any", "any", "uninterrupted terminal", "aumcpe_obs",
  "AUMCPEP", "AUMC % Extrapolation Pred", "percent", "mean", "", "any", "any", "uninterrupted terminal", "aumcpe_pred",
  "AUCTAU", "AUC Over Dosing Interval", "auc", "geometric", "", "any", "interval", "samples tail", "auctau",
  "AUMCTAU", "AUMC Over Dosing Interval", "aumc", "geometric", "", "any", "interval", "samples tail", "aumctau",
  "CMIN", "Min Conc", "conc", "geometric", "", "any", "interval", "samples", "cmin",
  "TMIN", "Time of CMIN Observation", "time", "median", "", "any", "interval", "samples", "tmin",
  "CTROUGH", "Conc Trough", "conc", "geometric", "", "any", "interval", "samples tail", "ctau",
  "CAVG", "Average Concentration", "conc", "geometric", "", "any", "interval", "samples tail", "",
  "FLUCP", "Fluctuation%", "percent", "mean", "", "any", "interval", "samples tail", "",
  "FLUCPTAU", "Fluctuation% Tau", "percent", "mean", "", "any", "interval", "samples tail", "",
  "SWING", "Swing", "", "mean", "", "any", "interval", "samples", "",
  "SWINGTAU", "Swing Tau", "", "mean", "", "any", "interval", "samples tail", "",
  "AILAMZ", "Accumulation Index using Lambda z", "", "mean", "", "any", "interval", "terminal", "",
  "MRTEVLST", "MRT Extravasc to Last Nonzero Conc", "time", "mean", "", "extravascular", "any", "positive", "",
  "MRTEVIFO", "MRT Extravasc Infinity Obs", "time", "mean", "", "extravascular", "any", "uninterrupted samples terminal", "",
  "MRTEVIFP", "MRT Extravasc Infinity Pred", "time", "mean", "", "extravascular", "any", "uninterrupted samples terminal", "",
  "CLFO", "Total CL Obs by F", "clearance", "geometric", "", "extravascular", "single", "uninterrupted dose terminal", "",
  "CLFP", "Total CL Pred by F", "clearance", "geometric", "", "extravascular", "single", "uninterrupted dose terminal", "",
  "VZFO", "Vz Obs by F", "volume", "geometric", "", "extravascular", "single", "uninterrupted dose terminal", "",
  "VZFP", "Vz Pred by F", "volume", "geometric", "", "extravascular", "single", "uninterrupted dose terminal", "",
  "CLFTAU", "Total CL by F for Dose Int", "clearance", "geometric", "", "extravascular", "steady", "dose samples tail", "",
  "VZFTAU", "Vz for Dose Int by F", "volume", "geometric", "", "extravascular", "steady", "dose samples terminal", "",
  "MRTIBLST", "MRT IV Bolus to Last Nonzero Conc", "time", "mean", "", "bolus", "any", "positive", "",
  "MRTIBIFO", "MRT IV Bolus Infinity Obs", "time", "mean", "", "bolus", "any", "uninterrupted samples terminal", "",
  "MRTIBIFP", "MRT IV Bolus Infinity Pred", "time", "mean", "", "bolus", "any", "uninterrupted samples terminal", "",
  "MRTICLST", "MRT IV Cont Inf to Last Nonzero Conc", "time", "mean", "", "infusion", "any", "positive", "",
  "MRTICIFO", "MRT IV Cont Inf Infinity Obs", "time", "mean", "", "infusion", "any", "uninterrupted samples terminal", "",
  "MRTICIFP", "MRT IV Cont Inf Infinity Pred", "time", "mean", "", "infusion", "any", "uninterrupted samples terminal", "",
  "CLO", "Total CL Obs", "clearance", "geometric", "", "intravascular", "single", "uninterrupted dose terminal", "",
  "CLP", "Total CL Pred", "clearance", "geometric", "", "intravascular", "single", "uninterrupted dose terminal", "",
  "VZO", "Vz Obs", "volume", "geometric", "", "intravascular", "single", "uninterrupted dose terminal", "",
  "VZP", "Vz Pred", "volume", "geometric", "", "intravascular", "single", "uninterrupted dose terminal", "",
  "CLTAU", "Total CL for Dose Int", "clearance", "geometric", "", "intravascular", "steady", "dose samples tail", "",
  "VZTAU", "Vz for Dose Int", "volume", "geometric", "", "intravascular", "steady", "dose samples terminal", "",
  "VSSO", "Vol Dist Steady State Obs", "volume", "geometric", "", "intravascular", "any", "uninterrupted dose samples terminal", "",
  "VSSP", "Vol Dist Steady State Pred", "volume", "geometric", "", "intravascular", "any", "uninterrupted dose samples terminal", "",
  "C0", "Initial Conc", "conc", "geometric", "", "bolus", "any", "positive", "c0",
  "AUCPBEO", "AUC %Back Extrapolation Obs", "percent", "mean", "", "bolus", "any", "uninterrupted terminal", "",
  "AUCPBEP", "AUC %Back Extrapolation Pred", "percent", "mean", "", "bolus", "any", "uninterrupted terminal", "",
  "CMAXD", "Max Conc Norm by Dose", "conc_per_dose", "geometric", "", "any", "any", "dose samples", "",
  "AUCLSTD", "AUC to Last Nonzero Conc Norm by Dose", "auc_per_dose", "geometric", "", "any", "any", "dose samples", "",
  "AUCIFOD", "AUC Infinity Obs Norm by Dose", "auc_per_dose", "geometric", "", "any", "any", "uninterrupted dose terminal", "",
  "AUCIFPD", "AUC Infinity Pred Norm by Dose", "auc_per_dose", "geometric", "", "any", "any", "uninterrupted dose terminal", "",
  # Urine: the amounts recovered over the collection, and the excretion rate
  # curve (rates at the intervals' midpoints) analysed like a concentration.
  "RCAMINT", "Amt Rec from T1 to T2", "amount", "geometric", "1", "any", "any", "samples", "",
  "RCPCINT", "Pct Rec from T1 to T2", "percent", "mean", "2", "any", "any", "dose samples", "",
  "VOLPK", "Sum of Urine Vol", "urine_volume", "geometric", "", "any", "any", "samples", "",
  "ERMAX", "Max Excretion Rate", "excretion_rate", "geometric", "3", "any", "any", "samples", "",
  "ERTMAX", "Midpoint of Interval of Maximum ER", "time", "median", "4", "any", "any", "positive", "",
  "ERLST", "Last Meas Excretion Rate", "excretion_rate", "geometric", "", "any", "any", "positive", "",
  "ERTLST", "Midpoint of Interval of Last Nonzero ER", "time", "median", "", "any", "any", "positive", "",
  "AURCLST", "AURC to Last Nonzero Rate", "amount", "geometric", "5", "any", "any", "samples", "",
  "AURCALL", "AURC All", "amount", "geometric", "", "any", "any", "samples", "",
  "AURCIFO", "AURC Infinity Obs", "amount", "geometric", "", "any", "any", "uninterrupted terminal", "",
  "AURCIFP", "AURC Infinity Pred", "amount", "geometric", "", "any", "any", "uninterrupted terminal", "",
  "AURCPEO", "AURC % Extrapolation Obs", "percent", "mean", "", "any", "any", "uninterrupted terminal", "",
  "AURCPEP", "AURC % Extrapolation Pred", "percent", "mean", "", "any", "any", "uninterrupted terminal", "",
  "RENALCL", "Renal CL", "renal_clearance", "geometric", "9", "any", "any", "samples", "",
  "AUCLST_SE", "Std Error of AUC to Last Nonzero Conc", "auc", "none", "16", "any", "any", "samples", "",
  "AUCLST_DF", "Deg of Freedom of AUCLST Std Error", "", "none", "", "any", "any", "samples", "",
  "AUCLST_LCL", "Lower Conf Limit of AUCLST", "auc", "none", "17", "any", "any", "samples", "",
  "AUCLST_UCL", "Upper Conf Limit of AUCLST", "auc", "none", "18", "any", "any", "samples", ""
)


# How each parameter is shown and reported (CTROUGH may be interpolated or
# carried, so it is rounded as derived): the symbol a reader of a study
# report knows (Cmax, AUC0-inf, t1/2), whether its code is CDISC controlled
# terminology or sponsor-defined, and how a result is rounded for a report
# ("observed": a concentration or time as sampled, to the precision of the
# data; "derived": to significant figures; "count": a whole number; "fit":
# a fit statistic, to 4 decimals).
reporting_registry <- local({
  cells <- c(
  "CMAX", "Cmax", "CT", "observed",
  "TMAX", "tmax", "CT", "observed",
  "TLAG", "tlag", "CT", "observed",
  "CLST", "Clast", "CT", "observed",
  "TLST", "tlast", "CT", "observed",
  "AUCLST", "AUC0\u2013t", "CT", "derived",
  "AUCALL", "AUCall", "CT", "derived",
  "AUMCLST", "AUMC0\u2013t", "CT", "derived",
  "LAMZ", "\u03bbz", "CT", "derived",
  "LAMZHL", "t\u00bd", "CT", "derived",
  "LAMZNPT", "n (\u03bbz)", "CT", "count",
  "LAMZLL", "\u03bbz lower limit", "CT", "observed",
  "LAMZUL", "\u03bbz upper limit", "CT", "observed",
  "R2", "R\u00b2", "CT", "fit",
  "R2ADJ", "R\u00b2adj", "CT", "fit",
  "CORRXY", "r (t, log C)", "CT", "fit",
  "LAMZSPN", "\u03bbz span", "CT", "derived",
  "LAMZMTD", "\u03bbz method", "sponsor", "count",
  "CLSTP", "Clast,pred", "sponsor", "derived",
  "AUCIFO", "AUC0\u2013\u221e", "CT", "derived",
  "AUCIFP", "AUC0\u2013\u221e,pred", "CT", "derived",
  "AUCPEO", "AUC%extrap", "CT", "derived",
  "AUCPEP", "AUC%extrap,pred", "CT", "derived",
  "AUMCIFO", "AUMC0\u2013\u221e", "CT", "derived",
  "AUMCIFP", "AUMC0\u2013\u221e,pred", "CT", "derived",
  "AUMCPEO", "AUMC%extrap", "CT", "derived",
  "AUMCPEP", "AUMC%extrap,pred", "CT", "derived",
  "AUCTAU", "AUC\u03c4", "CT", "derived",
  "AUMCTAU", "AUMC\u03c4", "CT", "derived",
  "CMIN", "Cmin", "CT", "observed",
  "TMIN", "tmin", "CT", "observed",
  "CTROUGH", "Ctrough", "CT", "derived",
  "CAVG", "Cavg", "CT", "derived",
  "FLUCP", "%Fluctuation", "CT", "derived",
  "FLUCPTAU", "%Fluctuation (Ctrough)", "sponsor", "derived",
  "SWING", "Swing", "CT", "derived",
  "SWINGTAU", "Swing (Ctrough)", "sponsor", "derived",
  "AILAMZ", "Accumulation index", "CT", "derived",
  "MRTEVLST", "MRT0\u2013t", "CT", "derived",
  "MRTEVIFO", "MRT0\u2013\u221e", "CT", "derived",
  "MRTEVIFP", "MRT0\u2013\u221e,pred", "CT", "derived",
  "CLFO", "CL/F", "CT", "derived",
  "CLFP", "CL/F,pred", "CT", "derived",
  "VZFO", "Vz/F", "CT", "derived",
  "VZFP", "Vz/F,pred", "CT", "derived",
  "CLFTAU", "CLss/F", "CT", "derived",
  "VZFTAU", "Vz/F (\u03c4)", "CT", "derived",
  "MRTIBLST", "MRT0\u2013t", "CT", "derived",
  "MRTIBIFO", "MRT0\u2013\u221e", "CT", "derived",
  "MRTIBIFP", "MRT0\u2013\u221e,pred", "CT", "derived",
  "MRTICLST", "MRT0\u2013t", "CT", "derived",
  "MRTICIFO", "MRT0\u2013\u221e", "CT", "derived",
  "MRTICIFP", "MRT0\u2013\u221e,pred", "CT", "derived",
  "CLO", "CL", "CT", "derived",
  "CLP", "CL,pred", "CT", "derived",
  "VZO", "Vz", "CT", "derived",
  "VZP", "Vz,pred", "CT", "derived",
  "CLTAU", "CLss", "CT", "derived",
  "VZTAU", "Vz (\u03c4)", "CT", "derived",
  "VSSO", "Vss", "CT", "derived",
  "VSSP", "Vss,pred", "CT", "derived",
  "C0", "C0", "CT", "derived",
  "AUCPBEO", "AUC%back", "CT", "derived",
  "AUCPBEP", "AUC%back,pred", "CT", "derived",
  "CMAXD", "Cmax/D", "CT", "derived",
  "AUCLSTD", "AUC0\u2013t/D", "CT", "derived",
  "AUCIFOD", "AUC0\u2013\u221e/D", "CT", "derived",
  "AUCIFPD", "AUC0\u2013\u221e,pred/D", "CT", "derived",
  "RCAMINT", "Ae", "CT", "derived",
  "RCPCINT", "fe", "CT", "derived",
  "VOLPK", "Urine volume", "CT", "derived",
  "ERMAX", "Max excretion rate", "CT", "derived",
  "ERTMAX", "Midpoint of max rate", "CT", "observed",
  "ERLST", "Last excretion rate", "CT", "derived",
  "ERTLST", "Midpoint of last rate", "CT", "observed",
  "AURCLST", "AURC0\u2013t", "CT", "derived",
  "AURCALL", "AURCall", "CT", "derived",
  "AURCIFO", "AURC0\u2013\u221e", "CT", "derived",
  "AURCIFP", "AURC0\u2013\u221e,pred", "CT", "derived",
  "AURCPEO", "AURC%extrap", "CT", "derived",
  "AURCPEP", "AURC%extrap,pred", "CT", "derived",
  "RENALCL", "CLR", "CT", "derived",
  "AUCLST_SE", "SE(AUC0\u2013t)", "sponsor", "derived",
  "AUCLST_DF", "df (AUC0\u2013t)", "sponsor", "derived",
  "AUCLST_LCL", "AUC0\u2013t lower limit", "sponsor", "derived",
  "AUCLST_UCL", "AUC0\u2013t upper limit", "sponsor", "derived"
  )
  table <- as.data.frame(matrix(cells, ncol = 4, byrow = TRUE, dimnames =
    list(NULL, c("code", "symbol", "terminology", "rounding"))),
    stringsAsFactors = FALSE)
  stopifnot(identical(table$code, parameter_registry$code))
  table
})
parameter_registry <- cbind(parameter_registry, reporting_registry[-1])

# The acceptance flags: the column, the criterion of nca_flags() that sets
# it, the parameter it judges and whether a value fails below or above.
flag_registry <- data.frame(
  code = c("FLGR2ADJ", "FLGAUCPE", "FLGSPAN"),
  label = c("R Squared Adjusted Flag", "AUC %Extrapolation Flag",
            "Lambda z Span Flag"),
  criterion = c("min_r2adj", "max_aucpeo", "min_span"),
  parameter = c("R2ADJ", "AUCPEO", "LAMZSPN"),
  fails_when = c("below", "above", "below"),
  stringsAsFactors = FALSE
)

# The ratios of compare_profiles() that CDISC names: the parameter whose
# test and reference values they divide (AUCINT for a partial area, which
# keeps its window as a suffix; "" for any area), the kind of comparison
# ("accumulation": a later dose over the first; "ratio": any two profiles;
# "bioavailability": areas per dose) and whether the values are per dose.
# Every ratio has no unit and is rounded as derived.
ratio_registry <- local({
  cells <- c(
  "ARAUC", "Accumulation Ratio AUCTAU", "AUCTAU", "accumulation", "N",
  "ARAUCD", "Accum Ratio AUCTAU norm by dose", "AUCTAU", "accumulation", "Y",
  "ARAUCLST", "Accum Ratio AUC to Last Nonzero Conc", "AUCLST", "accumulation", "N",
  "ARAUCIFO", "Accum Ratio AUC Infinity Obs", "AUCIFO", "accumulation", "N",
  "ARAUCIOD", "Accum Ratio AUCIFO Norm by Dose", "AUCIFO", "accumulation", "Y",
  "ARAUCIFP", "Accum Ratio AUC Infinity Pred", "AUCIFP", "accumulation", "N",
  "ARAUCIPD", "Accum Ratio AUCIFP Norm by Dose", "AUCIFP", "accumulation", "Y",
  "ARAUCINT", "Accumulation Ratio AUC from T1 to T2", "AUCINT", "accumulation", "N",
  "ARAUCIND", "Accum Ratio AUC T1 to T2 norm by dose", "AUCINT", "accumulation", "Y",
  "ARCMAX", "Accumulation Ratio Cmax", "CMAX", "accumulation", "N",
  "ARCMAXD", "Accum Ratio Cmax norm by dose", "CMAX", "accumulation", "Y",
  "ARCMIN", "Accumulation Ratio Cmin", "CMIN", "accumulation", "N",
  "ARCMIND", "Accum Ratio Cmin norm by dose", "CMIN", "accumulation", "Y",
  "ARCTROUG", "Accumulation Ratio Ctrough", "CTROUGH", "accumulation", "N",
  "ARCTROUD", "Accum Ratio Ctrough norm by dose", "CTROUGH", "accumulation", "Y",
  "RAAUCLST", "Ratio AUC to Last Nonzero Conc", "AUCLST", "ratio", "N",
  "RAAUCLSD", "RatioAUC to Last Nonzero Conc NormByDose", "AUCLST", "ratio", "Y",
  "RAAUCALL", "Ratio AUC All", "AUCALL", "ratio", "N",
  "RAAUCIFO", "Ratio AUC Infinity Obs", "AUCIFO", "ratio", "N",
  "RAAUCIOD", "Ratio AUC Infinity Obs Norm by Dose", "AUCIFO", "ratio", "Y",
  "RAAUCIFP", "Ratio AUC Infinity Pred", "AUCIFP", "ratio", "N",
  "RAAUCTAU", "Ratio AUC Over Dosing Interval", "AUCTAU", "ratio", "N",
  "RAAUCINT", "Ratio AUC from T1 to T2", "AUCINT", "ratio", "N",
  "RAAUCIND", "Ratio AUC from T1 to T2 Norm by Dose", "AUCINT", "ratio", "Y",
  "RACMAX", "Ratio CMAX", "CMAX", "ratio", "N",
  "RACMAXD", "Ratio Max Conc Norm by Dose", "CMAX", "ratio", "Y",
  "RACMIN", "Ratio Min Conc", "CMIN", "ratio", "N",
  "RACTRGH", "Ratio Conc Trough", "CTROUGH", "ratio", "N",
  "RACAVG", "Ratio Average Concentration", "CAVG", "ratio", "N",
  "FREL", "Relative Bioavailability", "", "bioavailability", "Y",
  "FABS", "Absolute Bioavailability", "", "bioavailability", "Y"
  )
  table <- as.data.frame(matrix(cells, ncol = 5, byrow = TRUE, dimnames =
    list(NULL, c("code", "label", "parameter", "kind", "per_dose"))),
    stringsAsFactors = FALSE)
  table$per_dose <- table$per_dose == "Y"
  table
})

# PPTESTCD and PARAMCD hold 8 characters: the codes longer than that are
# reported under these.
submission_codes <- c(AUCLST_SE = "AUCLSTSE", AUCLST_DF = "AUCLSTDF",
                      AUCLST_LCL = "AUCLSTLC", AUCLST_UCL = "AUCLSTUC")

# The code of each parameter in PP and ADPP.
submission_code <- function(code) {
  out <- unname(submission_codes[code])
  ifelse(is.na(out), code, out)
}

# What a dose interval sampled only at its troughs still tells.
trough_parameters <- c("CMIN", "TMIN", "CTROUGH")

# The columns of a result after its parameters, and what each counts.
count_columns <- c("n_obs", "n_missing", "n_predose", "n_excluded", "n_blq",
                   "n_dropped", "lambda_z_intercept", "note")

# A partial area over a window is named by this prefix and its bounds.
partial_code_prefix <- "AUCINT_"

# Each field as a vector named by code, for lookups by code.
registry_fields <- lapply(parameter_registry, stats::setNames,
                          parameter_registry$code)

# The pairs of route and dosing that limit some parameter, and each
# parameter's pair (NA for a parameter of every profile).
registry_scope <- local({
  limited <- parameter_registry$route != "any" | parameter_registry$dosing != "any"
  pair <- paste(parameter_registry$route, parameter_registry$dosing)
  pairs <- unique(pair[limited])
  list(pairs = as.list(parameter_registry[match(pairs, pair), c("route", "dosing")]),
       of = stats::setNames(ifelse(limited, match(pair, pairs), NA_integer_),
                            parameter_registry$code))
})

# The figures no parameter is read from, each read beside the parameter it
# serves: the back-extrapolated area with C0, the remarks on CTROUGH and
# AUCTAU with them.
companion_figures <- c(aucback = "C0", ctau_towards_zero = "CTROUGH",
                       ctau_carried = "AUCTAU")

# The route and dosing of the parameter each figure of a limited scope
# serves, from the registry once.
figure_scopes <- local({
  limited <- !is.na(parameter_registry$figure) &
    (parameter_registry$route != "any" | parameter_registry$dosing != "any")
  served <- c(parameter_registry$code[limited], unname(companion_figures))
  at <- match(served, parameter_registry$code)
  list(figure = c(parameter_registry$figure[limited], names(companion_figures)),
       route = parameter_registry$route[at], dosing = parameter_registry$dosing[at])
})

# What each parameter needs, as a list of the needs' names by code.
registry_needs <- strsplit(registry_fields$needs, " ", fixed = TRUE)

# The values extrapolated to infinity, which a next dose interrupts, and
# the flags that judge them.
extrapolated_codes <- local({
  codes <- names(registry_needs)[vapply(registry_needs, function(needs) {
    "uninterrupted" %in% needs
  }, logical(1))]
  c(codes, flag_registry$code[flag_registry$parameter %in% codes])
})

parameter_labels <- c(registry_fields$label,
                      stats::setNames(flag_registry$label, flag_registry$code))

headline_parameters <- with(parameter_registry,
                            code[order(headline, na.last = NA)])

is_partial <- function(code) startsWith(code, partial_code_prefix)

# A field of each code; partial areas are AUCs of any profile, summarised
# like the other areas and missing for want of a terminal phase.
parameter_field <- function(code, field) {
  value <- unname(registry_fields[[field]][code])
  partial <- is_partial(code)
  if (any(partial)) value[partial] <- partial_fields[[field]]
  value
}

partial_fields <- list(label = NA_character_, unit = "auc",
                       summary = "geometric", headline = NA_integer_,
                       route = "any", dosing = "any",
                       needs = "samples tail", figure = NA_character_,
                       symbol = NA_character_, terminology = "CT",
                       rounding = "derived")

# What one parameter needs, in order.
parameter_needs <- function(code) {
  if (is_partial(code)) strsplit(partial_fields$needs, " ", fixed = TRUE)[[1]]
  else registry_needs[[code]]
}

parameter_label <- function(code) {
  label <- unname(parameter_labels[code])
  interval <- is_partial(code)
  label[interval] <- paste("AUC from", partial_bounds(code[interval], " to "))
  label
}

# The symbol of each code as a report shows it: "Cmax", "AUC0-12" for a
# partial area; a code without one (a flag) shows as itself.
parameter_symbol <- function(code) {
  symbol <- parameter_field(code, "symbol")
  interval <- is_partial(code)
  symbol[interval] <- paste0("AUC", partial_bounds(code[interval], "\u2013"))
  symbol[is.na(symbol)] <- code[is.na(symbol)]
  symbol
}

partial_bounds <- function(code, sep) {
  sub("^AUCINT_([^_]+)_(.+)$", paste0("\\1", sep, "\\2"), code)
}

# Every column name a result may have besides its keys.
result_columns <- function() {
  c(names(parameter_labels), count_columns)
}

# The numeric parameters of a result; the method and flag columns are
# reported beside them.
parameter_columns <- function(x) {
  columns <- names(x)
  columns <- columns[columns %in% parameter_registry$code | is_partial(columns)]
  columns[vapply(unclass(x)[columns], is.numeric, logical(1))]
}

#' The parameters that nca() reports
#'
#' The catalogue of every parameter and acceptance flag [nca()] can report.
#' Codes and labels are CDISC controlled terminology (the PKPARMCD and
#' PKPARM code lists) except where `terminology` says "sponsor": CT has no
#' code for the fluctuation and swing relative to the trough (FLUCPTAU,
#' SWINGTAU), the predicted last concentration (CLSTP), the method of the
#' terminal-phase fit (LAMZMTD), the acceptance flags, or the standard
#' error of AUCLST of [nca_sparse()] (AUCLST_SE, AUCLST_DF, AUCLST_LCL and
#' AUCLST_UCL, reported in PP and ADPP as AUCLSTSE, AUCLSTDF, AUCLSTLC and
#' AUCLSTUC, since those hold 8 characters). A partial area
#' AUCINT_a_b of a result is reported in PP as AUCINT with its window.
#'
#' @return A data frame with the code (`PPTESTCD`), the label (`PPTEST`), the
#'   symbol a study report shows (`symbol`, such as "Cmax" or "CL/F"), the
#'   kind of its unit (`unit`, see [nca_units()]) and `terminology` ("CT" or
#'   "sponsor").
#' @examples
#' head(nca_parameters())
#' @export
nca_parameters <- function() {
  codes <- names(parameter_labels)
  flag <- codes %in% flag_registry$code
  data.frame(PPTESTCD = codes, PPTEST = unname(parameter_labels),
             symbol = parameter_symbol(codes),
             unit = ifelse(flag, "", parameter_field(codes, "unit")),
             terminology = ifelse(flag, "sponsor",
                                  parameter_field(codes, "terminology")))
}
