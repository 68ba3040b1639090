# Cross-checks nca() with dose records against PKNCA on pharmaverseadam's
# ADPC: the plasma xanomeline samples of 168 subjects dosed daily up to three
# times, cut by quenfold into one profile per dose (`doses =`, tau = 24), and
# given to PKNCA as one interval per dose, [dose, next dose] (the last
# [dose, dose + 24]). Every disagreement is put in a class, each checked on
# the numbers; writes its section of the results (see `make validate`) and
# fails when a disagreement falls in none.
library(quenfold)
suppressPackageStartupMessages(library(PKNCA))

tau <- 24
adpc <- as.data.frame(pharmaverseadam::adpc)
original <- is.na(adpc$DTYPE) | adpc$DTYPE == ""
samples <- adpc[adpc$PARAMCD == "XAN" & adpc$PCSPEC %in% "PLASMA" & original,
                c("USUBJID", "AFRLT", "AVAL", "PCSTRESC")]
samples$BLQ <- samples$PCSTRESC %in% "<BLQ"
doses <- adpc[adpc$PARAMCD == "DOSE", c("USUBJID", "AFRLT", "AVAL")]
doses <- doses[order(doses$USUBJID, doses$AFRLT), ]
doses$number <- stats::ave(doses$AFRLT, doses$USUBJID, FUN = seq_along)
next_dose <- stats::ave(doses$AFRLT, doses$USUBJID,
                        FUN = function(t) c(t[-1], NA))
doses$end <- ifelse(is.na(next_dose), doses$AFRLT + tau, next_dose)

fit <- nca(samples, time = "AFRLT", conc = "AVAL", by = "USUBJID",
           doses = doses[c("USUBJID", "AFRLT", "AVAL")], dose = "AVAL",
           tau = tau, blq = blq_rules(flag = "BLQ"))
ours <- as.data.frame(fit)

# PKNCA: BLQ as 0, kept first and last, dropped between (quenfold's default
# zero / drop / zero); C(0) = 0 imputed for the first dose only, where no
# sample is at the dose time (quenfold's start of a single extravascular
# dose), and nothing imputed at steady state.
run_pknca <- function(intervals) {
  zeroed <- transform(samples, conc = ifelse(BLQ, 0, AVAL))
  data <- PKNCAdata(PKNCAconc(zeroed, conc ~ AFRLT | USUBJID),
                    PKNCAdose(doses, AVAL ~ AFRLT | USUBJID,
                              route = "extravascular"),
                    intervals = intervals, impute = "impute",
                    options = list(auc.method = "lin up/log down",
                                   conc.blq = list(first = "keep",
                                                   middle = "drop",
                                                   last = "keep")))
  long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
  key <- paste(long$USUBJID, long$start)
  function(code) {
    rows <- long$PPTESTCD == code
    long$PPORRES[rows][match(paste(ours$USUBJID, ours$dose_time), key[rows])]
  }
}
intervals <- data.frame(USUBJID = doses$USUBJID, start = doses$AFRLT,
                        end = doses$end, cmax = TRUE, tmax = TRUE,
                        auclast = TRUE, aucint.last = TRUE, ctrough = TRUE,
                        cmin = TRUE, half.life = TRUE,
                        impute = ifelse(doses$number == 1, "start_conc0", NA))
peer <- run_pknca(intervals)
# The same first intervals without the imputation, for cmin alone.
first <- intervals[doses$number == 1, c("USUBJID", "start", "end", "cmin")]
first$impute <- NA_character_
peer_unimputed_cmin <- run_pknca(first)("cmin")

pairs <- data.frame(
  ours = c("CMAX", "TMAX", "AUCTAU", "AUCTAU", "CTROUGH", "CMIN", "LAMZ", "LAMZNPT"),
  peer = c("cmax", "tmax", "aucint.last", "auclast", "ctrough", "cmin",
           "lambda.z", "lambda.z.n.points"))

relative_difference <- function(a, b) {
  scale <- pmax(abs(a), abs(b))
  d <- ifelse(scale == 0, 0, abs(a - b) / scale)
  d[is.na(a) & is.na(b)] <- 0
  d[xor(is.na(a), is.na(b))] <- Inf
  d
}

# What each profile holds, for the classes below.
profile_of <- function(i) {
  s <- samples[samples$USUBJID == ours$USUBJID[i], ]
  s$conc <- ifelse(s$BLQ, 0, s$AVAL)
  s$t <- s$AFRLT - ours$dose_time[i]
  s
}
profiles <- lapply(seq_len(nrow(ours)), profile_of)
end_of <- doses$end[match(paste(ours$USUBJID, ours$dose_time),
                          paste(doses$USUBJID, doses$AFRLT))] - ours$dose_time
only_trough <- vapply(seq_len(nrow(ours)), function(i) {
  s <- profiles[[i]]
  inside <- s$t >= 0 & s$t <= end_of[i]
  sum(inside) == 1 && s$t[inside] == 0 && s$conc[inside] == 0
}, logical(1))
sample_at_end <- vapply(seq_len(nrow(ours)), function(i) {
  any(abs(profiles[[i]]$t - end_of[i]) < 1e-9)
}, logical(1))
# aucint.last's C(0): the line from the pre-dose sample to the first one.
interpolated_start_area <- vapply(seq_len(nrow(ours)), function(i) {
  s <- profiles[[i]]
  before <- s[s$t < 0, ]
  after <- s[s$t > 0, ]
  if (nrow(before) == 0 || nrow(after) == 0) return(NA_real_)
  b <- before[which.max(before$t), ]
  a <- after[which.min(after$t), ]
  c0 <- b$conc + (a$conc - b$conc) * (0 - b$t) / (a$t - b$t)
  c0 * a$t / 2
}, numeric(1))
is_first <- ours$dose_number == 1
close <- function(a, b) !is.na(a) & !is.na(b) & relative_difference(a, b) <= 1e-9

classes <- list(
  list(label = paste("convention: an interval sampled only at its trough has",
                     "no peak in quenfold (NA, \"only troughs were sampled\");",
                     "PKNCA takes the trough as cmax"), fault = "neither",
       test = function(p, a, b) p == "cmax" & only_trough & is.na(a) & !is.na(b)),
  list(label = "PKNCA: ctrough NA after the first interval, with a sample at its end",
       fault = "PKNCA",
       test = function(p, a, b) p == "ctrough" & !is_first & sample_at_end &
         is.na(b) & !is.na(a)),
  list(label = paste("PKNCA: cmin takes the imputed C(0) = 0 of the first dose",
                     "(without the imputation it equals CMIN)"), fault = "PKNCA",
       test = function(p, a, b) p == "cmin" & is_first & b %in% 0 &
         close(a, peer_unimputed_cmin)),
  list(label = paste("PKNCA: aucint.last interpolates C(0) from the pre-dose",
                     "sample at -0.5 h, outside the interval"), fault = "PKNCA",
       test = function(p, a, b) p == "aucint.last" & is_first &
         close(a + interpolated_start_area, b)),
  list(label = paste("definition: auclast stops at the last positive sample,",
                     "AUCTAU runs on through the trailing zero to tau"),
       fault = "neither",
       test = function(p, a, b) p == "auclast" & close(b, ours$AUCLST) &
         close(a, ours$AUCALL) & ours$TLST < end_of)
)

rows <- list()
classified <- list()
for (k in seq_len(nrow(pairs))) {
  a <- ours[[pairs$ours[k]]]
  b <- peer(pairs$peer[k])
  d <- relative_difference(a, b)
  differs <- d > 1e-6
  label <- rep(NA_character_, length(a))
  for (class in classes) {
    hit <- differs & is.na(label) & class$test(pairs$peer[k], a, b)
    label[hit] <- class$label
  }
  label[differs & is.na(label)] <- "unexplained"
  classified[[k]] <- data.frame(parameter = rep(sprintf("%s / %s", pairs$ours[k],
                                                      pairs$peer[k]), sum(differs)),
                                class = label[differs],
                                dose_number = ours$dose_number[differs],
                                interval = which(differs))
  defined <- !is.na(a) & !is.na(b)
  rows[[k]] <- data.frame(
    parameter = sprintf("%s / %s", pairs$ours[k], pairs$peer[k]),
    agree = sum(!differs), both_defined = sum(!differs & defined),
    both_na = sum(!differs & !defined), disagree = sum(differs),
    largest = max(d[defined & !differs], 0),
    largest_any = if (any(defined)) max(d[defined]) else NA_real_)
}
summary <- do.call(rbind, rows)
classified <- do.call(rbind, classified)

class_rows <- if (nrow(classified) == 0) character(0) else {
  counts <- stats::aggregate(dose_number ~ class + parameter, classified,
                             function(x) paste(sort(unique(x)), collapse = ", "))
  n <- stats::aggregate(dose_number ~ class + parameter, classified, length)
  counts$n <- n$dose_number
  counts$order <- match(counts$class, vapply(classes, `[[`, "", "label"))
  counts <- counts[order(counts$order, counts$parameter), ]
  sprintf("| %s | %s | %d | %s |", counts$class, counts$parameter, counts$n,
          counts$dose_number)
}
lines <- c(
  "",
  sprintf("## Dose records: pharmaverseadam ADPC against PKNCA %s's intervals",
          utils::packageVersion("PKNCA")),
  "",
  paste0("pharmaverseadam ", utils::packageVersion("pharmaverseadam"),
         " ADPC: the original plasma XAN rows (", nrow(samples), " samples of ",
         length(unique(samples$USUBJID)), " subjects, \"<BLQ\" flagged BLQ), ",
         "time AFRLT, the DOSE rows as dose records (", nrow(doses),
         " doses at 0, 24 and 48 h, AVAL the amount). quenfold: one nca() call ",
         "with `doses =`, tau = ", tau, ", the default BLQ rules (zero / drop / ",
         "zero) and lin up/log down. PKNCA: one interval per dose, [dose, next ",
         "dose] (the last [dose, dose + ", tau, "]), lin up/log down, BLQ as 0 ",
         "with conc.blq first = keep, middle = drop, last = keep, and C(0) = 0 ",
         "imputed (start_conc0) in the first interval only. ",
         nrow(ours), " intervals; agreement within 1e-6 relative (both NA ",
         "counts as agreement):"),
  "",
  "| quenfold / PKNCA | agree (both defined + both NA) | disagree | largest relative difference where they agree | largest over all defined pairs |",
  "|---|---|---|---|---|",
  sprintf("| %s | %d (%d + %d) | %d | %.2g | %s |", summary$parameter,
          summary$agree, summary$both_defined, summary$both_na, summary$disagree,
          summary$largest,
          ifelse(is.na(summary$largest_any), "-", sprintf("%.2g", summary$largest_any))),
  "",
  "Every disagreement, by class (each checked on the numbers):",
  "",
  "| class | parameter | intervals | dose numbers |",
  "|---|---|---|---|",
  class_rows,
  "",
  paste("TMAX agrees everywhere: PKNCA counts tmax from the interval start,",
        "which is the dose time in every interval here. LAMZ is defined in",
        "both tools for the first dose only (the later intervals have at",
        "most one positive sample).")
)
output <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(output, recursive = TRUE, showWarnings = FALSE)
writeLines(lines, file.path(output, "dose-records.md"))
writeLines(lines)
unexplained <- classified[classified$class == "unexplained", ]
if (nrow(unexplained) > 0) {
  print(unexplained)
  stop("dose records: disagreements with PKNCA that no class explains")
}
cat(sprintf("\ndose-records validation: %d passed, 0 failed\n", nrow(summary)))
