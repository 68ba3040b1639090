# Cross-checks the urine parameters of nca_urine() against PKNCA on the
# study of validation/urine-study.R (six subjects, five collections from 0
# to 24 h, plasma sampled from 0 to 24 h, with units), and against a plain
# R computation written here. Writes its section of the results (see `make
# validate`) and fails when RCAMINT, RCPCINT or RENALCL, or the cumulative
# AE and FE of urine_collections(), differs from either by more than 1e-9
# relative.
#
# PKNCA has no unit conversion of its own in this run: it is given numbers
# in consistent units, converted here. Urine concentrations in mg/L (the
# study's ug/mL) with the volumes in L give its ae in mg, the unit of the
# dose, so that its fe is the fraction of the dose; plasma in mg/L (the
# study's ng/mL over 1000) gives the area in mg*h/L and so a clearance in
# L/h. quenfold is given the study's own units (ug/mL and mL for urine,
# ng/mL for plasma, mg for the dose) and converts them itself.
library(quenfold)
suppressPackageStartupMessages(library(PKNCA))
source("validation/urine-study.R")

study <- urine_study()
plasma <- study[study$specimen == "PLASMA", ]
urine <- study[study$specimen == "URINE", ]
subjects <- unique(study$subject)
doses <- study[!duplicated(study$subject), c("subject", "dose")]
window <- c(start = min(urine$time), end = max(urine$end))

run_quenfold <- function() {
  plasma_fit <- nca(plasma, by = "subject", dose = "dose",
                    units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
  fit <- nca_urine(urine, start = "time", end = "end", conc = "conc",
                   volume = "volume", by = "subject", dose = "dose",
                   units = nca_units(time = "h", conc = "ug/mL", dose = "mg",
                                     volume = "mL"),
                   plasma = plasma_fit)
  fit
}

# PKNCA's long results of one PKNCAdata as one value per subject.
pknca_pick <- function(data, code) {
  long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
  rows <- long[long$PPTESTCD == code, ]
  rows$PPORRES[match(subjects, rows$subject)]
}

# ae and fe from the urine collections: PKNCA takes a collection by its
# start (`time`) and duration, within the interval when both its ends are.
# clr is ae over the plasma AUC of the same interval: PKNCA computes its
# clr.last within one concentration object, and urine and plasma are two,
# so its own pk.calc.clr() is given its ae and its auclast from 0 to 24 h
# (the last plasma sample, so auclast is the area over the window).
run_pknca <- function() {
  dosing <- PKNCAdose(doses, dose ~ 0 | subject)
  collections <- data.frame(subject = urine$subject, time = urine$time,
                            duration = urine$end - urine$time,
                            conc = urine$conc, volume = urine$volume / 1000)
  urine_conc <- PKNCAconc(collections, conc ~ time | subject,
                          volume = "volume", duration = "duration")
  urine_data <- PKNCAdata(urine_conc, dosing,
                          intervals = data.frame(start = window[["start"]],
                                                 end = window[["end"]],
                                                 ae = TRUE, fe = TRUE))
  ae <- pknca_pick(urine_data, "ae")
  fe <- pknca_pick(urine_data, "fe")
  samples <- data.frame(subject = plasma$subject, time = plasma$time,
                        conc = plasma$conc / 1000)
  plasma_data <- PKNCAdata(PKNCAconc(samples, conc ~ time | subject), dosing,
                           intervals = data.frame(start = window[["start"]],
                                                  end = window[["end"]],
                                                  auclast = TRUE),
                           options = list(auc.method = "lin up/log down"))
  auclast <- pknca_pick(plasma_data, "auclast")
  # The amount recovered by each collection's end, for urine_collections().
  # PKNCA takes into an interval every collection that starts within it,
  # wherever it ends (so its ae over [0, 2] holds the 2-4 h collection too):
  # asked for [0, end] and for [0, midpoint] of each collection, the second
  # holds exactly the collections up to this one.
  cumulative <- function(to) {
    data <- PKNCAdata(urine_conc, dosing,
                      intervals = unique(data.frame(start = window[["start"]],
                                                    end = to, ae = TRUE,
                                                    fe = TRUE)))
    long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
    pick <- function(code) {
      rows <- long[long$PPTESTCD == code, ]
      rows$PPORRES[match(paste(urine$subject, to[match(urine$end, urine_ends)]),
                         paste(rows$subject, rows$end))]
    }
    list(ae = pick("ae"), fe = pick("fe"))
  }
  # pk.calc.clr() sums its `ae` (the collections of one interval): one
  # subject at a time.
  list(ae = ae, fe = fe, auclast = auclast, to_end = cumulative(urine_ends),
       to_midpoint = cumulative((urine_starts + urine_ends) / 2),
       clr = mapply(pk.calc.clr, ae, auclast, USE.NAMES = FALSE))
}

# The same figures by hand: the amounts as concentration times volume
# (ug/mL times mL is ug), the plasma area by the linear trapezoid where
# the concentration rises or stays and the log trapezoid where it falls,
# and the clearance as ug / (ng*h/mL), which is L/h.
run_by_hand <- function() {
  out <- lapply(subjects, function(id) {
    u <- urine[urine$subject == id, ]
    p <- plasma[plasma$subject == id, ]
    area <- 0
    for (j in seq_len(nrow(p) - 1)) {
      a <- p$conc[j]
      b <- p$conc[j + 1]
      dt <- p$time[j + 1] - p$time[j]
      area <- area + if (b < a && b > 0) (a - b) * dt / log(a / b) else (a + b) * dt / 2
    }
    amount_ug <- sum(u$conc * u$volume)
    dose_mg <- doses$dose[doses$subject == id]
    data.frame(RCAMINT = amount_ug, RCPCINT = 100 * (amount_ug / 1000) / dose_mg,
               VOLPK = sum(u$volume), AUC = area, RENALCL = amount_ug / area)
  })
  do.call(rbind, out)
}

relative_difference <- function(a, b) {
  scale <- pmax(abs(a), abs(b))
  d <- ifelse(scale == 0, 0, abs(a - b) / scale)
  d[is.na(a) & is.na(b)] <- 0
  d[xor(is.na(a), is.na(b))] <- Inf
  d
}

fit <- run_quenfold()
# The rows in the study's order, as plain columns: a row subset of a urine
# result loses its collections (urine_collections() is read from `fit`).
ours <- as.list(unclass(fit))
ours <- lapply(ours, `[`, match(subjects, fit$subject))
peer <- run_pknca()
hand <- run_by_hand()

# quenfold's figure, PKNCA's in quenfold's unit, and the hand computation.
compared <- list(
  RCAMINT = list(ours = ours$RCAMINT, peer = peer$ae * 1000, hand = hand$RCAMINT,
                 peer_name = "ae * 1000 (mg to ug)"),
  RCPCINT = list(ours = ours$RCPCINT, peer = 100 * peer$fe, hand = hand$RCPCINT,
                 peer_name = "100 * fe (fraction to percent)"),
  RENALCL = list(ours = ours$RENALCL, peer = peer$clr, hand = hand$RENALCL,
                 peer_name = "pk.calc.clr(ae, auclast) (L/h)")
)
results <- do.call(rbind, lapply(names(compared), function(code) {
  x <- compared[[code]]
  data.frame(parameter = code, peer = x$peer_name,
             vs_pknca = max(relative_difference(x$ours, x$peer)),
             vs_hand = max(relative_difference(x$ours, x$hand)),
             pknca_vs_hand = max(relative_difference(x$peer, x$hand)),
             stringsAsFactors = FALSE)
}))
volume_diff <- max(relative_difference(ours$VOLPK, hand$VOLPK))
# urine_collections(): AE and FE by each collection's end, in the order of
# the study's urine rows.
listed <- urine_collections(fit)
listed <- listed[match(paste(urine$subject, urine$end),
                       paste(listed$subject, listed$end)), ]
cumulative_diff <- function(peer_part) {
  c(AE = max(relative_difference(listed$AE, peer_part$ae * 1000)),
    FE = max(relative_difference(listed$FE, 100 * peer_part$fe)))
}
by_collection <- cumulative_diff(peer$to_midpoint)
to_end <- cumulative_diff(peer$to_end)
# Where PKNCA's [0, end] differs, the hand computation: the amount of the
# first collection of the first subject alone.
first <- urine[1, ]
first_by_hand <- first$conc * first$volume
first_pknca <- 1000 * peer$to_end$ae[[1]]

format_diff <- function(x) ifelse(is.infinite(x), "differs (NA in one)", sprintf("%.2g", x))
lines <- c(
  "",
  sprintf("## Urine against PKNCA %s", utils::packageVersion("PKNCA")),
  "",
  paste("Study of validation/urine-study.R: 6 subjects after one oral dose",
        "(100 or 200 mg) of a one-compartment model, plasma sampled at 11",
        "times from 0 to 24 h (ng/mL), urine collected over 0-2, 2-4, 4-8,",
        "8-12 and 12-24 h (ug/mL, volumes in mL), values to 4 significant",
        "digits. quenfold: nca_urine() with the study's units and `plasma =`",
        "nca() of the plasma samples (lin up/log down). PKNCA: ae and fe over",
        "the interval [0, 24] of the collections (each given by its start and",
        "duration, volumes in L, so that ae is in mg, the dose's unit), and",
        "clr = pk.calc.clr(ae, auclast) with auclast of the plasma over [0,",
        "24] in mg*h/L: PKNCA's clr.last is computed within one",
        "concentration object, and urine and plasma are two. By hand: the",
        "sums of concentration times volume and the lin-up/log-down",
        "trapezoids in plain R. Largest relative difference over the",
        "subjects:"),
  "",
  "| quenfold | PKNCA | quenfold vs PKNCA | quenfold vs by hand | PKNCA vs by hand |",
  "|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s |", results$parameter, results$peer,
          format_diff(results$vs_pknca), format_diff(results$vs_hand),
          format_diff(results$pknca_vs_hand)),
  "",
  sprintf(paste("VOLPK (PKNCA has no volume parameter) against the sum of",
                "the volumes: %s. PKNCA's figures are stored in",
                "inst/qualification/pknca-urine.csv, which",
                "tests/testthat/test-urine-peers.R compares with."),
          format_diff(volume_diff)),
  "",
  sprintf(paste("urine_collections(), the amount recovered by each",
                "collection's end (AE, and FE) against PKNCA's ae (and fe)",
                "from 0 to the collection's midpoint: AE %s, FE %s. PKNCA takes",
                "into an interval every collection that starts within it,",
                "inclusive of the interval's end and wherever the collection",
                "ends (contrary to its interval vignette, which says both",
                "ends must be inside): from 0 to the midpoint of collection j",
                "it holds collections 1 to j. Asked for [0, end] of each",
                "collection, it also counts the collection that starts at",
                "that end, and differs by up to %s: subject %s, 0-%s h, by",
                "hand %s ug/mL x %s mL = %s ug (quenfold %s), PKNCA %s ug.",
                "quenfold is right there; over the whole span [0, 24] no",
                "collection starts at its end and the two agree (above)."),
          format_diff(by_collection[["AE"]]), format_diff(by_collection[["FE"]]),
          format_diff(to_end[["AE"]]), first$subject, format(first$end),
          format(first$conc), format(first$volume), format(first_by_hand),
          format(listed$AE[[1]]), format(first_pknca))
)
output <- Sys.getenv("VALIDATION_OUT", "out/validation")
dir.create(output, recursive = TRUE, showWarnings = FALSE)
writeLines(lines, file.path(output, "urine.md"))
writeLines(lines)
worst <- pmax(results$vs_pknca, results$vs_hand)
failed <- results[worst > 1e-9, ]
if (nrow(failed) > 0 || volume_diff > 0 || any(by_collection > 1e-9) ||
    abs(listed$AE[[1]] - first_by_hand) > 1e-9 * first_by_hand) {
  print(by_collection)
  print(failed)
  stop("urine parameters differ from PKNCA or the hand computation beyond 1e-9")
}
cat(sprintf("\nurine validation: %d passed, 0 failed\n", 2 * nrow(results) + 4))
