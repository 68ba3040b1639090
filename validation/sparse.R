# Cross-checks the standard error of AUCLST of nca_sparse() against PKNCA's
# sparse AUClast on the designs of inst/qualification/sparse-designs.csv
# (one sample per animal; batches; complete serial sampling; animals that
# share some times and not others), and against a plain-R double sum of
# the Nedelman-Jia variance written here. Writes its section of the
# results (see `make validate`) and fails when AUCLST or its standard
# error differs from the plain-R sum by more than 1e-9 relative.
library(quenfold)
suppressPackageStartupMessages(library(PKNCA))

designs <- utils::read.csv("inst/qualification/sparse-designs.csv")
fit <- nca_sparse(designs, by = "design", subject = "subject")

# sum_j sum_k w_j w_k r_jk s_jk / (n_j n_k), s_jk by Holder's denominator.
by_hand <- function(d) {
  times <- sort(unique(d$time))
  means <- tapply(d$conc, d$time, mean)[as.character(times)]
  last <- max(times[means > 0])
  t <- times[times <= last]
  w <- (c(t[-1], t[length(t)]) - c(t[1], t[-length(t)])) / 2
  variance <- 0
  for (j in seq_along(t)) for (k in seq_along(t)) {
    a <- d[d$time == t[j], ]
    b <- d[d$time == t[k], ]
    both <- intersect(a$subject, b$subject)
    r <- length(both)
    if (r == 0) next
    n_j <- nrow(a)
    n_k <- nrow(b)
    dev_a <- a$conc[match(both, a$subject)] - mean(a$conc)
    dev_b <- b$conc[match(both, b$subject)] - mean(b$conc)
    s <- sum(dev_a * dev_b) / ((r - 1) + (1 - r / n_j) * (1 - r / n_k))
    variance <- variance + w[j] * w[k] * r * s / (n_j * n_k)
  }
  c(AUCLST = sum(w * means[seq_along(t)]), AUCLST_SE = sqrt(variance))
}

rows <- lapply(split(designs, designs$design), function(d) {
  peer <- suppressWarnings(pk.calc.sparse_auclast(d$conc, d$time, d$subject))
  ours <- fit[fit$design == d$design[[1]], ]
  hand <- by_hand(d)
  data.frame(design = d$design[[1]], AUCLST = ours$AUCLST,
             AUCLST_SE = ours$AUCLST_SE, AUCLST_DF = ours$AUCLST_DF,
             hand_se = hand[["AUCLST_SE"]], pknca_se = peer$sparse_auc_se,
             pknca_df = peer$sparse_auc_df,
             vs_hand = max(abs(c(ours$AUCLST, ours$AUCLST_SE) / hand - 1)),
             vs_pknca = abs(ours$AUCLST_SE / peer$sparse_auc_se - 1))
})
table <- do.call(rbind, rows)
cell <- function(x) ifelse(is.na(x), "NA", trimws(formatC(x, format = "g", digits = 6)))
md <- c(
  sprintf("## Sparse sampling against PKNCA %s", utils::packageVersion("PKNCA")), "",
  paste("Designs of inst/qualification/sparse-designs.csv, one group each:",
        "`nca_sparse(designs, by = \"design\", subject = \"subject\")` against",
        "PKNCA's pk.calc.sparse_auclast() and a plain-R double sum of the",
        "Nedelman-Jia variance with Holder's denominator."), "",
  "| design | AUCLST | SE | df | SE by hand | PKNCA SE | PKNCA df | vs hand | SE vs PKNCA |",
  "|---|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %.1e | %.1e |", table$design,
          cell(table$AUCLST), cell(table$AUCLST_SE), cell(table$AUCLST_DF),
          cell(table$hand_se), cell(table$pknca_se), cell(table$pknca_df),
          table$vs_hand, table$vs_pknca), "",
  paste("Where animals share some times and not others (\"overlap\"), PKNCA's",
        "standard error differs from the double sum by 0.2 %, which quenfold",
        "matches: PKNCA estimates the covariances another way there. PKNCA",
        "gives no degrees of freedom when an animal gives several samples;",
        "quenfold's are Satterthwaite's over the batches of a batch design,",
        "NA outside one."), "")
out <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(out, recursive = TRUE, showWarnings = FALSE)
writeLines(md, file.path(out, "sparse.md"))
failed <- sum(table$vs_hand > 1e-9)
cat(sprintf("sparse validation: %d passed, %d failed\n", nrow(table) - failed, failed))
if (failed > 0) quit(status = 1)
