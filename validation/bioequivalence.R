# Cross-checks bioequivalence() against BE (2x2x2 crossovers; it reproduces
# SAS PROC GLM) and replicateBE (the EMA's Methods A and B on its reference
# datasets, and the other replicate designs it ships). Writes its section of
# the results (see `make validate`) and fails when a figure differs by more
# than 1e-8 relative. With RECORD=1 it also writes the suite's fixtures:
# the datasets and the peers' figures, so the tests need neither peer.
library(quenfold)
suppressPackageStartupMessages({
  library(BE)
  library(replicateBE)
})

tolerance <- 1e-8
grDevices::pdf(NULL)
fixture_dir <- file.path("inst", "qualification")

# Complete 2x2x2 crossovers with unequal sequences, log-normal subjects.
simulate_2x2 <- function(n_tr, n_rt, seed) {
  set.seed(seed)
  n <- n_tr + n_rt
  subject_effect <- stats::rnorm(n, 0, 0.3)
  rows <- data.frame(
    subject = rep(seq_len(n), each = 2),
    sequence = rep(rep(c("TR", "RT"), c(n_tr, n_rt)), each = 2),
    period = rep(1:2, n)
  )
  rows$treatment <- substr(rows$sequence, rows$period, rows$period)
  rows$CMAX <- signif(exp(log(100) + subject_effect[rows$subject] +
                            0.05 * (rows$treatment == "T") +
                            stats::rnorm(nrow(rows), 0, 0.2)), 5)
  rows$AUCLST <- signif(exp(log(900) + subject_effect[rows$subject] -
                              0.03 * (rows$treatment == "T") +
                              stats::rnorm(nrow(rows), 0, 0.12)), 5)
  rows
}

two_by_two <- rbind(
  with(NCAResult4BE, data.frame(study = "NCAResult4BE", subject = SUBJ,
                                sequence = as.character(GRP), period = PRD,
                                treatment = as.character(TRT), CMAX = Cmax,
                                AUCLST = AUClast)),
  cbind(study = "unbalanced-10-14", simulate_2x2(10, 14, 1)),
  cbind(study = "unbalanced-5-12", simulate_2x2(5, 12, 2))
)

be_package <- function(d) {
  input <- data.frame(SUBJ = d$subject, GRP = factor(d$sequence),
                      PRD = d$period, TRT = factor(d$treatment),
                      CMAX = d$CMAX, AUCLST = d$AUCLST)
  # be2x2() draws its plots on new devices: keep their files out of the clone.
  home <- setwd(tempdir())
  on.exit(setwd(home))
  out <- utils::capture.output(fits <- suppressWarnings(be2x2(input, c("CMAX", "AUCLST"))))
  do.call(rbind, lapply(c("CMAX", "AUCLST"), function(p) {
    ci <- fits[[p]][["90% Confidence Interval of Geometric Mean Ratio (T/R)"]]
    cv <- fits[[p]][["Between and Within Subject Variability"]]
    data.frame(study = d$study[1], parameter = p, method = "ABE", model = "fixed",
               point_estimate = 100 * ci[1, "Point Estimate"],
               lower = 100 * ci[1, "Lower Limit"], upper = 100 * ci[1, "Upper Limit"],
               cv_within = cv["Coefficient of Variation, CV(%)", "Within Subject"],
               cv_wr = NA_real_, limit_lower = 80, limit_upper = 125,
               source = "BE::be2x2")
  }))
}

replicate_sets <- c("rds01", "rds02", "rds03", "rds05", "rds10", "rds24",
                    "rds29", "rds30")
replicate <- do.call(rbind, lapply(replicate_sets, function(name) {
  d <- get(name, envir = asNamespace("replicateBE"))
  data.frame(study = name, subject = as.character(d$subject),
             sequence = as.character(d$sequence),
             period = as.integer(as.character(d$period)),
             treatment = as.character(d$treatment), PK = d$PK)
}))

# replicateBE names the limits "L(%)" when they widen, "BE.lo(%)" when not.
limit <- function(r, widened, conventional) {
  if (widened %in% names(r)) r[[widened]] else r[[conventional]]
}

# replicateBE takes its reference datasets by themselves.
replicate_be <- function(d) {
  input <- get(d$study[1], envir = asNamespace("replicateBE"))
  run <- function(fun, model) {
    r <- suppressMessages(fun(details = TRUE, data = input, print = FALSE,
                              verbose = FALSE))
    data.frame(study = d$study[1], parameter = "PK", method = "ABEL", model = model,
               point_estimate = r[["PE(%)"]], lower = r[["CL.lo(%)"]],
               upper = r[["CL.hi(%)"]], cv_within = NA_real_,
               cv_wr = r[["CVwR(%)"]], limit_lower = limit(r, "L(%)", "BE.lo(%)"),
               limit_upper = limit(r, "U(%)", "BE.hi(%)"),
               source = sprintf("replicateBE::%s", deparse(substitute(fun))))
  }
  rbind(run(method.A, "fixed"), run(method.B, "mixed"))
}

expected <- rbind(
  do.call(rbind, lapply(split(two_by_two, two_by_two$study), be_package)),
  do.call(rbind, lapply(split(replicate, replicate$study), replicate_be))
)

obtained_row <- function(e) {
  data <- if (e$study %in% two_by_two$study) two_by_two else replicate
  d <- data[data$study == e$study, ]
  fit <- bioequivalence(d, e$parameter, subject = "subject", sequence = "sequence",
                        period = "period", treatment = "treatment",
                        method = e$method, model = e$model, widen = e$parameter)
  fit[figures]
}

figures <- c("point_estimate", "lower", "upper", "cv_within", "cv_wr",
             "limit_lower", "limit_upper")
obtained <- do.call(rbind, lapply(seq_len(nrow(expected)), function(i) {
  obtained_row(expected[i, ])
}))
relative <- abs(as.matrix(obtained[figures]) - as.matrix(expected[figures])) /
  abs(as.matrix(expected[figures]))
worst <- apply(relative, 1, max, na.rm = TRUE)

out_dir <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)
lines <- c(
  "## Bioequivalence against BE and replicateBE", "",
  sprintf("Point estimate, 90 %% CI, within-subject CV (BE), CVwR and the expanded limits (replicateBE); tolerance %g relative.", tolerance), "",
  "| study | parameter | method | model | PE (%) | CI (%) | peer | largest relative difference |",
  "|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %.4f | %.4f-%.4f | %s | %.1e |", expected$study,
          expected$parameter, expected$method, expected$model,
          expected$point_estimate, expected$lower, expected$upper,
          expected$source, worst), "")
writeLines(lines, file.path(out_dir, "bioequivalence.md"))
cat(lines, sep = "\n")

if (identical(Sys.getenv("RECORD"), "1")) {
  utils::write.csv(two_by_two, file.path(fixture_dir, "be-2x2.csv"), row.names = FALSE)
  utils::write.csv(replicate, file.path(fixture_dir, "be-replicate.csv"), row.names = FALSE)
  utils::write.csv(expected, file.path(fixture_dir, "be-peers.csv"), row.names = FALSE)
}
if (any(worst > tolerance)) {
  stop(sprintf("%d figures differ from the peers by more than %g", sum(worst > tolerance),
               tolerance))
}
