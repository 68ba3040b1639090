# Operational qualification: every reference case the package ships, run on
# this installation. The suite runs the same functions (test-peers.R and
# the other peer tests), so the cases a user runs are the cases CI runs.

# Where both tools do the same arithmetic they agree up to rounding: the
# order of the floating-point operations and the 15 digits of the CSV.
same_arithmetic <- 1e-10

oq_cases <- function() {
  rbind(oq_closed_form(), oq_noncompart(), oq_pknca_steady_state(),
        oq_pknca_blq(), oq_urine(), oq_sparse(), oq_bioequivalence())
}

# The peers and versions that made the stored tables, for the OQ summary.
oq_peers <- function() {
  versions <- read_qualification("peer-versions.csv")
  c(paste(versions$peer, versions$version),
    "BE and replicateBE (stored figures)",
    "and closed-form one-compartment profiles")
}

read_qualification <- function(name) {
  utils::read.csv(qualification_file(name), stringsAsFactors = FALSE)
}

qualification_file <- function(name) {
  path <- system.file("qualification", name, package = "quenfold")
  if (!nzchar(path)) {
    abort_arg("The reference table `%s` is not installed with quenfold.", name)
  }
  path
}

peer_version <- function(peer) {
  versions <- read_qualification("peer-versions.csv")
  paste(peer, versions$version[versions$peer == peer])
}

# |ours - peer| relative to the larger of the two: 0 where both are NA or
# equal (Inf included), Inf where only one has a value.
relative_difference <- function(ours, peer) {
  ours <- as.numeric(ours)
  peer <- as.numeric(peer)
  d <- abs(ours - peer) / pmax(abs(ours), abs(peer))
  d[is.na(d)] <- Inf
  same <- !is.na(ours) & !is.na(peer) & ours == peer
  d[same | (is.na(ours) & is.na(peer))] <- 0
  d
}

# A case left out of a peer comparison: a column on some rows of the peer's
# table, with the convention that makes the tools differ there.
exclusion <- function(column, rows, reason) {
  list(column = column, rows = rows, reason = reason)
}

# The section of vignette("computations") a parameter's rule is stated in.
computation_section <- function(code) {
  sections <- list(
    "The concentration at dose time" = "C0",
    "Exposure" = c("CMAX", "TMAX", "CMIN", "TMIN", "CLST", "TLST", "TLAG"),
    "Areas" = c("AUCLST", "AUCALL", "AUMCLST"),
    "The terminal phase" = c("LAMZ", "LAMZHL", "LAMZNPT", "LAMZLL", "LAMZUL",
                             "R2", "R2ADJ", "CORRXY", "LAMZSPN", "CLSTP"),
    "Extrapolation" = c("AUCIFO", "AUCIFP", "AUCPEO", "AUCPEP", "AUMCIFO",
                        "AUMCIFP", "AUMCPEO", "AUMCPEP", "AUCTAU", "AUMCTAU")
  )
  lookup <- stats::setNames(rep(names(sections), lengths(sections)),
                            unlist(sections))
  found <- unname(lookup[code])
  found[is.na(found) & grepl("^AUCINT", code)] <- "Extrapolation"
  found[is.na(found)] <- "Derived parameters"
  paste0("computations: ", found)
}

# nca()'s figures against a peer's table, matched by `subject`: a case per
# compared value, and a failing case for a profile or a column nca() does
# not report, or a column with no value to compare on any row (which would
# otherwise pass on NAs alone).
peer_cases <- function(ours, peer, keys, tolerance, exclusions, source, id) {
  rows <- match(peer$subject, as.character(ours$subject))
  profiles <- qualification_cases(
    paste(id, "profile", peer$subject, sep = "/"), "OQ", source,
    "computations: The samples of a profile", "reported",
    ifelse(is.na(rows), "not reported", "reported"), NA, !is.na(rows))
  columns <- setdiff(names(peer), keys)
  per_column <- lapply(columns, function(column) {
    compared <- rep(TRUE, nrow(peer))
    for (x in exclusions) {
      if (x$column == column) compared <- compared & !x$rows
    }
    obtained <- if (column %in% names(ours)) ours[[column]][rows] else
      rep(NA_real_, nrow(peer))
    value_cases(paste(id, column, sep = "/"), peer$subject[compared], source,
                computation_section(column), peer[[column]][compared],
                obtained[compared], tolerance,
                reported = column %in% names(ours))
  })
  do.call(rbind, c(list(profiles), per_column))
}

# The cases of one column, `column_id`: each value within `tolerance` of
# the expected one, and one failing case when no row has a value on both
# sides or quenfold does not report the column.
value_cases <- function(column_id, labels, source, rule, expected, obtained,
                        tolerance, reported = TRUE) {
  d <- relative_difference(obtained, expected)
  cases <- qualification_cases(paste(column_id, labels, sep = "/"), "OQ",
                               source, rule, expected, obtained, tolerance,
                               reported & d <= tolerance)
  if (reported && any(!is.na(expected) & !is.na(obtained))) return(cases)
  rbind(cases, qualification_cases(
    paste0(column_id, "/compared"), "OQ", source, rule,
    "a value on some profile",
    if (reported) "no profile has a value to compare" else
      "not reported by quenfold", NA, FALSE))
}

# A profile whose last sample is a zero.
ends_in_zero <- function(study, subjects) {
  last <- study[!duplicated(study$subject, fromLast = TRUE), ]
  last$conc[match(subjects, last$subject)] == 0
}

oq_noncompart <- function() {
  study <- read_qualification("single-dose.csv")
  peer <- read_qualification("noncompart.csv")
  # The partial windows are the peer's AUCINT_<start>_<end> columns.
  windows <- strsplit(sub("^AUCINT_", "", grep("^AUCINT_", names(peer),
                                              value = TRUE)), "_")
  partial <- data.frame(start = as.numeric(vapply(windows, `[`, "", 1)),
                        end = as.numeric(vapply(windows, `[`, "", 2)))
  cases <- lapply(unique(peer$method), function(method) {
    ours <- nca(study, by = "subject", dose = "dose", route = "route",
                duration = "duration", auc_method = method, partial = partial)
    theirs <- peer[peer$method == method, ]
    exclusions <- list(
      exclusion("TLAG", theirs$route != "extravascular",
                "quenfold has a lag after extravascular doses only; NonCompart has one for an infusion too"),
      exclusion("AUCALL", method == "lin_up_log_down" &
                  ends_in_zero(study, theirs$subject),
                "NonCompart's log-down fall into a zero has no area; quenfold's is linear, as PKNCA's")
    )
    peer_cases(ours, theirs, c("method", "route", "subject"), same_arithmetic,
               exclusions,
               paste0(peer_version("NonCompart"), ", single dose, ", method),
               paste0("OQ/NonCompart/", method))
  })
  do.call(rbind, cases)
}

oq_pknca_steady_state <- function() {
  study <- read_qualification("steady-state.csv")
  peer <- read_qualification("pknca-steady-state.csv")
  cases <- lapply(unique(peer$method), function(method) {
    ours <- nca(study, by = "subject", dose = "dose", route = "route",
                duration = "duration", dose_time = "dose_time", tau = "tau",
                auc_method = method)
    theirs <- peer[peer$method == method, ]
    # PKNCA's closed-form log-down AUMC loses digits over segments whose
    # ends are close, as near the trough; quenfold's series does not. The
    # AUMC-based columns differ by up to 3e-12 for it, well within.
    peer_cases(ours, theirs, c("method", "route", "case", "subject"),
               same_arithmetic, steady_state_exclusions(study, theirs),
               paste0(peer_version("PKNCA"), ", steady state, ", method),
               paste0("OQ/PKNCA-steady-state/", method))
  })
  do.call(rbind, cases)
}

steady_state_exclusions <- function(study, theirs) {
  before_tau <- theirs$case %in% c("zeros before tau", "positive before tau")
  extrapolated <- theirs$case == "positive before tau"
  first <- study[!duplicated(study$subject), ]
  positive_at_dose <- first$conc[match(theirs$subject, first$subject)] > 0
  c(
    list(exclusion("TLAG", positive_at_dose,
                   "from a positive pre-dose level quenfold's lag is 0, PKNCA's the sample before the first rise")),
    lapply(c("CTROUGH", "FLUCPTAU", "SWINGTAU"), exclusion, before_tau,
           "without a sample at tau PKNCA has no trough (validation/results.md)"),
    lapply(c("AUMCTAU", "MRTEVIFO", "MRTEVIFP", "MRTIBIFO", "MRTIBIFP",
             "MRTICIFO", "MRTICIFP", "VSSO", "VSSP"), exclusion, extrapolated,
           "PKNCA has no AUMC extrapolated to tau"),
    list(exclusion("SWING", theirs$CMIN %in% 0,
                   "over a zero CMIN quenfold gives NA with a note, PKNCA Inf"))
  )
}

oq_pknca_blq <- function() {
  study <- read_qualification("blq.csv")
  peer <- read_qualification("pknca-blq.csv")
  rules <- unique(peer[c("leading", "inner", "trailing")])
  cases <- lapply(seq_len(nrow(rules)), function(i) {
    rule <- rules[i, ]
    ours <- nca(study, by = "subject", dose = "dose", lloq = "lloq",
                blq = blq_rules(leading = rule$leading, inner = rule$inner,
                                trailing = rule$trailing))
    theirs <- merge(rule, peer, sort = FALSE)
    named <- paste(unlist(rule), collapse = "/")
    peer_cases(ours, theirs, c("leading", "inner", "trailing", "subject"),
               same_arithmetic, list(),
               paste0(peer_version("PKNCA"), ", BLQ rules ", named),
               paste0("OQ/PKNCA-BLQ/", named))
  })
  do.call(rbind, cases)
}

# Both tools do the same few operations (products, sums, one division and
# the trapezoids), which agree to a few ulps; the CSV keeps 15 digits. So
# 1e-9 relative is far above rounding and far below any slip of a unit
# factor, a collection or a trapezoid.
urine_tolerance <- 1e-9

# The urine study PKNCA's stored figures were computed on, rebuilt from its
# formula (no random draw; see validation/urine-study.R): six subjects, one
# oral dose of 100 mg (200 mg for the last two), one compartment; plasma in
# ng/mL at 11 times to 24 h; urine over 0-2, 2-4, 4-8, 8-12 and 12-24 h in
# ug/mL with volumes in mL, each collection's amount the renal clearance
# times the exact plasma area over it; values to 4 significant digits.
urine_peer_study <- function() {
  times <- c(0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 24)
  starts <- c(0, 2, 4, 8, 12)
  ends <- c(2, 4, 8, 12, 24)
  rows <- lapply(1:6, function(i) {
    ka <- 0.7 + 0.2 * i
    ke <- 0.08 + 0.025 * i
    v <- 28 + 5 * i
    dose <- if (i >= 5) 200 else 100
    scale <- dose * ka / (v * (ka - ke))
    area <- function(t) scale * ((1 - exp(-ke * t)) / ke - (1 - exp(-ka * t)) / ka)
    clearance <- (0.25 + 0.08 * i) * ke * v
    volume <- round(c(210, 180, 390, 340, 860) * (0.85 + 0.06 * i) +
                      10 * ((i * 1:5) %% 3))
    subject <- sprintf("u%02d", i)
    list(plasma = data.frame(subject = subject, dose = dose, time = times,
                             conc = signif(1000 * scale * (exp(-ke * times) -
                                                             exp(-ka * times)), 4)),
         urine = data.frame(subject = subject, dose = dose, start = starts,
                            end = ends,
                            conc = signif(clearance * (area(ends) - area(starts)) /
                                            (volume / 1000), 4),
                            volume = volume))
  })
  list(plasma = do.call(rbind, lapply(rows, `[[`, "plasma")),
       urine = do.call(rbind, lapply(rows, `[[`, "urine")))
}

urine_peer_fit <- function(study) {
  plasma <- nca(study$plasma, by = "subject", dose = "dose",
                units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
  nca_urine(study$urine, start = "start", end = "end", conc = "conc",
            volume = "volume", by = "subject", dose = "dose",
            units = nca_units(time = "h", conc = "ug/mL", dose = "mg",
                              volume = "mL"),
            plasma = plasma)
}

oq_urine <- function() {
  fit <- urine_peer_fit(urine_peer_study())
  peer <- read_qualification("pknca-urine.csv")
  source <- paste0(peer_version("PKNCA"), ", urine")
  rule <- "urine: What is computed"
  profiles <- peer[peer$table == "profile", ]
  per_profile <- lapply(c("RCAMINT", "RCPCINT", "RENALCL"), function(code) {
    value_cases(paste0("OQ/PKNCA-urine/", code), profiles$subject, source,
                rule, profiles[[code]],
                fit[[code]][match(profiles$subject, fit$subject)],
                urine_tolerance)
  })
  collections <- peer[peer$table == "collection", ]
  listed <- urine_collections(fit)
  at <- match(paste(collections$subject, collections$end),
              paste(listed$subject, listed$end))
  per_collection <- lapply(c("AE", "FE"), function(code) {
    value_cases(paste0("OQ/PKNCA-urine/", code),
                paste(collections$subject, collections$end, sep = "-"),
                source, rule, collections[[code]], listed[[code]][at],
                urine_tolerance)
  })
  do.call(rbind, c(per_profile, per_collection))
}

oq_sparse <- function() {
  designs <- read_qualification("sparse-designs.csv")
  peer <- read_qualification("pknca-sparse.csv")
  fit <- nca_sparse(designs, by = "design", subject = "subject")
  ours <- fit[match(peer$design, fit$design), ]
  source <- paste0(peer_version("PKNCA"), ", sparse sampling")
  rule <- "sparse: Conventions"
  # PKNCA's covariance where animals at a time were sampled at different
  # other times (the "overlap" design) is not Holder's, and its degrees of
  # freedom are Bailer's design's only.
  compared <- list(AUCLST = rep(TRUE, nrow(peer)),
                   AUCLST_SE = peer$design != "overlap",
                   AUCLST_DF = peer$design == "bailer")
  cases <- lapply(names(compared), function(code) {
    rows <- compared[[code]]
    value_cases(paste0("OQ/PKNCA-sparse/", code), peer$design[rows], source,
                rule, peer[[code]][rows], ours[[code]][rows], same_arithmetic)
  })
  do.call(rbind, cases)
}

# BE reproduces SAS PROC GLM for 2x2x2 crossovers; replicateBE the EMA's
# Methods A and B. Their figures agree with bioequivalence()'s to 1e-8.
oq_bioequivalence <- function() {
  peers <- read_qualification("be-peers.csv")
  two_by_two <- read_qualification("be-2x2.csv")
  replicate <- read_qualification("be-replicate.csv")
  figures <- c("point_estimate", "lower", "upper", "cv_within", "cv_wr",
               "limit_lower", "limit_upper")
  cases <- lapply(seq_len(nrow(peers)), function(i) {
    e <- peers[i, ]
    d <- if (e$study %in% two_by_two$study) two_by_two else replicate
    fit <- bioequivalence(d[d$study == e$study, ], parameters = e$parameter,
                          subject = "subject", sequence = "sequence",
                          period = "period", treatment = "treatment",
                          method = e$method, model = e$model,
                          widen = e$parameter)
    given <- figures[!is.na(e[figures])]
    value_cases(paste("OQ/BE", e$study, e$parameter, e$method, e$model,
                      sep = "/"), given, paste(e$source, "(stored figures)"),
                if (e$method == "ABE") "bioequivalence: The analysis" else
                  "bioequivalence: Highly variable drugs",
                unlist(e[given]), unlist(plain_be(fit)[given]), 1e-8)
  })
  do.call(rbind, cases)
}
