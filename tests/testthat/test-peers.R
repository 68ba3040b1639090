# nca() against two peer NCA tools, NonCompart and PKNCA, on the small
# studies in fixtures/: their inputs and the peers' parameter tables, made
# by validation/fixtures.R. Every parameter a peer computes for the same
# profile is compared, so that a slip in any formula fails here, with no
# peer installed.

read_fixture <- function(name) {
  utils::read.csv(test_path("fixtures", name), stringsAsFactors = FALSE)
}

# Where both tools do the same arithmetic, they agree up to rounding: the
# order of the floating-point operations and the 15 digits of the CSV.
same_arithmetic <- 1e-10

# |ours - peer| relative to the larger of the two: 0 where both are NA or
# equal (Inf included), Inf where only one tool has a value.
relative_difference <- function(ours, peer) {
  ours <- as.numeric(ours)
  peer <- as.numeric(peer)
  d <- abs(ours - peer) / pmax(abs(ours), abs(peer))
  d[is.na(d)] <- Inf
  same <- !is.na(ours) & !is.na(peer) & ours == peer
  d[same | (is.na(ours) & is.na(peer))] <- 0
  d
}

# A case left out of a comparison: a column on some rows of the peer's
# table, with the convention that makes the tools differ there.
exclusion <- function(column, rows, reason) {
  list(column = column, rows = rows, reason = reason)
}

# Compares every column of the peer's table (but its keys) with nca()'s
# result on the same rows, skipping the excluded cases. Each column must be
# one nca() reports, have a value on some compared row, and agree within
# `tolerance` on every compared row.
expect_agrees_with_peer <- function(ours, peer, keys, tolerance, exclusions,
                                    label) {
  rows <- match(peer$subject, as.character(ours$subject))
  expect_false(anyNA(rows), label = paste(label, "profiles"))
  columns <- setdiff(names(peer), keys)
  missing <- setdiff(columns, names(ours))
  expect(length(missing) == 0,
         sprintf("%s: nca() reports no %s", label,
                 paste(missing, collapse = ", ")))
  for (column in intersect(columns, names(ours))) {
    compared <- rep(TRUE, nrow(peer))
    for (x in exclusions) {
      if (x$column == column) compared <- compared & !x$rows
    }
    a <- ours[[column]][rows][compared]
    b <- peer[[column]][compared]
    expect(any(!is.na(a) & !is.na(b)),
           sprintf("%s %s: no profile has a value to compare", label, column))
    d <- relative_difference(a, b)
    worst <- which.max(d)
    expect(length(d) == 0 || d[worst] <= tolerance,
           sprintf("%s %s: %s gives %s, the peer %s (relative difference %.3g > %g)",
                   label, column, peer$subject[compared][worst],
                   format(a[worst], digits = 15), format(b[worst], digits = 15),
                   d[worst], tolerance))
  }
}

# A profile whose last sample is a zero.
ends_in_zero <- function(study, subjects) {
  last <- study[!duplicated(study$subject, fromLast = TRUE), ]
  last$conc[match(subjects, last$subject)] == 0
}

test_that("nca() agrees with NonCompart after a single dose", {
  study <- read_fixture("single-dose.csv")
  peer <- read_fixture("noncompart.csv")
  # The partial windows are the peer's AUCINT_<start>_<end> columns.
  windows <- strsplit(sub("^AUCINT_", "", grep("^AUCINT_", names(peer),
                                              value = TRUE)), "_")
  partial <- data.frame(start = as.numeric(vapply(windows, `[`, "", 1)),
                        end = as.numeric(vapply(windows, `[`, "", 2)))
  for (method in unique(peer$method)) {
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
    expect_agrees_with_peer(ours, theirs, c("method", "route", "subject"),
                            same_arithmetic, exclusions,
                            paste("NonCompart", method))
  }
})

test_that("nca() agrees with PKNCA over a dosing interval at steady state", {
  study <- read_fixture("steady-state.csv")
  peer <- read_fixture("pknca-steady-state.csv")
  for (method in unique(peer$method)) {
    ours <- nca(study, by = "subject", dose = "dose", route = "route",
                duration = "duration", dose_time = "dose_time", tau = "tau",
                auc_method = method)
    theirs <- peer[peer$method == method, ]
    before_tau <- theirs$case %in% c("zeros before tau", "positive before tau")
    extrapolated <- theirs$case == "positive before tau"
    first <- study[!duplicated(study$subject), ]
    positive_at_dose <- first$conc[match(theirs$subject, first$subject)] > 0
    exclusions <- c(
      list(exclusion("TLAG", positive_at_dose,
                     "from a positive pre-dose level quenfold's lag is 0, PKNCA's the sample before the first rise")),
      lapply(c("CTROUGH", "FLUCPTAU", "SWINGTAU"), exclusion, before_tau,
             "without a sample at tau PKNCA has no trough (validation/results.md)"),
      lapply(c("AUMCTAU", "MRTEVIFO", "MRTEVIFP", "MRTIBIFO", "MRTIBIFP",
               "MRTICIFO", "MRTICIFP",
               "VSSO", "VSSP"), exclusion, extrapolated,
             "PKNCA has no AUMC extrapolated to tau"),
      list(exclusion("SWING", theirs$CMIN %in% 0,
                     "over a zero CMIN quenfold gives NA with a note, PKNCA Inf"))
    )
    # PKNCA's closed-form log-down AUMC loses digits over segments whose
    # ends are close, as near the trough; quenfold's series does not. The
    # AUMC-based columns differ by up to 3e-12 for it, well within.
    expect_agrees_with_peer(ours, theirs, c("method", "route", "case", "subject"),
                            same_arithmetic, exclusions,
                            paste("PKNCA steady state", method))
  }
})

test_that("nca() agrees with PKNCA under each set of BLQ rules", {
  study <- read_fixture("blq.csv")
  peer <- read_fixture("pknca-blq.csv")
  rules <- unique(peer[c("leading", "inner", "trailing")])
  for (i in seq_len(nrow(rules))) {
    rule <- rules[i, ]
    ours <- nca(study, by = "subject", dose = "dose", lloq = "lloq",
                blq = blq_rules(leading = rule$leading, inner = rule$inner,
                                trailing = rule$trailing))
    theirs <- merge(rule, peer, sort = FALSE)
    expect_agrees_with_peer(ours, theirs,
                            c("leading", "inner", "trailing", "subject"),
                            same_arithmetic, list(),
                            paste("PKNCA BLQ", paste(rule, collapse = "/")))
  }
})
