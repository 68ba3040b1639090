# Property tests of nca(): relations that must hold whatever the data, over
# fixed-seed random profiles of every route, AUC method and weighting, with
# zeros, missing values, BLQ samples, pre-dose samples and steady states. A
# failing relation prints the smallest profile that still breaks it.
#
# Usage: Rscript tools/properties.R [profiles] [seed]
# Exits non-zero when a relation fails.

args <- commandArgs(trailingOnly = TRUE)
n_profiles <- if (length(args) >= 1) as.integer(args[[1]]) else 2000L
seed <- if (length(args) >= 2) as.integer(args[[2]]) else 20261221L

suppressPackageStartupMessages(library(quenfold))
set.seed(seed)

# Cases ---------------------------------------------------------------------

random_case <- function() {
  k <- sample(c(1:6, 8, 10, 14), 1)
  time <- sort(unique(round(c(if (stats::runif(1) < 0.6) 0,
                              cumsum(stats::runif(k, 0.25, 4))), 2)))
  ka <- exp(stats::rnorm(1, 0, 0.4))
  ke <- exp(stats::rnorm(1, log(0.2), 0.4))
  conc <- 10 * (exp(-ke * time) - exp(-(ka + ke) * time) + 0.3 * exp(-ke * time)) *
    exp(stats::rnorm(length(time), 0, 0.1))
  conc <- round(conc, 4)
  u <- stats::runif(1)
  if (u < 0.1) conc[length(conc)] <- 0
  if (u > 0.9 && length(conc) > 2) conc[sample(length(conc), 1)] <- NA
  route <- sample(c("extravascular", "bolus", "infusion"), 1)
  args <- list(
    route = route, duration = if (route == "infusion") 0.5 else 0,
    auc_method = sample(c("lin_up_log_down", "linear", "log_after_tmax"), 1),
    lambda_z = lambda_z_control(weighting = sample(c("none", "1/c", "1/c^2"), 1)),
    dose = 100, partial = data.frame(start = c(0, 1, 0), end = c(1, 3, 3))
  )
  if (stats::runif(1) < 0.2) args$lloq <- 0.3
  if (stats::runif(1) < 0.2) args$tau <- 12
  list(data = data.frame(time = time, conc = conc), args = args)
}

run_case <- function(case, data = case$data, ...) {
  extra <- list(...)
  args <- utils::modifyList(case$args, extra)
  fit <- tryCatch(do.call(nca, c(list(data), args)), error = function(e) e)
  if (inherits(fit, "error")) stop("nca() failed: ", conditionMessage(fit))
  as.data.frame(fit)
}

# Relations -------------------------------------------------------------------

close_to <- function(a, b, tolerance = 1e-9) {
  same_na <- is.na(a) == is.na(b)
  ok <- is.na(a) | abs(a - b) <= tolerance * pmax(abs(a), abs(b), 1e-300)
  all(same_na & ok)
}

check_columns <- function(a, b, columns, factor = 1, tolerance = 1e-9) {
  columns <- intersect(columns, names(a))
  bad <- columns[!vapply(columns, function(p) {
    if (!is.numeric(a[[p]])) return(identical(a[[p]], b[[p]]))
    close_to(a[[p]] * factor, b[[p]], tolerance)
  }, logical(1))]
  if (length(bad) == 0) TRUE else paste("differs:", paste(bad, collapse = ", "))
}

conc_linear <- c("CMAX", "CLST", "CLSTP", "AUCLST", "AUCALL", "AUCIFO", "AUCIFP",
                 "AUMCLST", "AUMCIFO", "AUMCIFP", "C0", "AUCTAU", "AUMCTAU",
                 "CMIN", "CTROUGH", "CAVG", "AUCINT_0_1", "AUCINT_1_3", "AUCINT_0_3")
conc_free <- c("TMAX", "TLST", "LAMZ", "LAMZNPT", "LAMZLL", "LAMZUL", "R2ADJ",
               "AUCPEO", "MRTEVIFO", "MRTIBIFO", "MRTICIFO", "SWING", "FLUCP")
inverse_conc <- c("CLFO", "CLO", "VZFO", "VZO", "VSSO", "CLFTAU", "CLTAU")

relations <- list(
  "scaling concentrations by k scales exposure and divides clearance" = function(case) {
    k <- 8
    base <- run_case(case)
    scaled_data <- transform(case$data, conc = conc * k)
    scaled <- run_case(case, scaled_data, lloq = if (!is.null(case$args$lloq)) case$args$lloq * k)
    for (check in list(check_columns(base, scaled, conc_linear, k),
                       check_columns(base, scaled, conc_free),
                       check_columns(base, scaled, inverse_conc, 1 / k))) {
      if (!isTRUE(check)) return(check)
    }
    TRUE
  },
  "scaling times by k scales times, areas and moments" = function(case) {
    k <- 4
    base <- run_case(case)
    args <- list(duration = case$args$duration * k,
                 partial = transform(case$args$partial, start = start * k, end = end * k))
    if (!is.null(case$args$tau)) args$tau <- case$args$tau * k
    scaled <- do.call(run_case, c(list(case, transform(case$data, time = time * k)), args))
    names(scaled) <- sub("AUCINT_0_4$", "AUCINT_0_1", names(scaled))
    names(scaled) <- sub("AUCINT_4_12$", "AUCINT_1_3", names(scaled))
    names(scaled) <- sub("AUCINT_0_12$", "AUCINT_0_3", names(scaled))
    for (check in list(
      check_columns(base, scaled, c("TMAX", "TLST", "LAMZHL", "LAMZLL", "MRTEVIFO",
                                    "MRTIBIFO", "MRTICIFO"), k),
      check_columns(base, scaled, c("AUCLST", "AUCIFO", "AUCTAU", "AUCINT_0_3"), k),
      check_columns(base, scaled, c("AUMCLST", "AUMCIFO"), k^2),
      check_columns(base, scaled, "LAMZ", 1 / k),
      check_columns(base, scaled, c("CMAX", "LAMZNPT", "R2ADJ")))) {
      if (!isTRUE(check)) return(check)
    }
    TRUE
  },
  "shifting times and the dose time together changes nothing" = function(case) {
    base <- run_case(case)
    shifted <- run_case(case, transform(case$data, time = time + 48), dose_time = 48)
    check_columns(base, shifted, setdiff(names(base), "note"))
  },
  "adding pre-dose samples changes nothing but n_predose" = function(case) {
    base <- run_case(case)
    more <- rbind(data.frame(time = c(-2, -0.5), conc = c(0.4, 0.2)), case$data)
    added <- run_case(case, more)
    if (!identical(added$n_predose, base$n_predose + 2L)) return("n_predose")
    check_columns(base, added, setdiff(names(base), c("note", "n_predose")))
  },
  "row order changes nothing" = function(case) {
    base <- run_case(case)
    shuffled <- run_case(case, case$data[sample(nrow(case$data)), ])
    if (identical(base, shuffled)) TRUE else "the result differs"
  },
  "the storage of the data (tibble, data.table when installed) changes nothing" = function(case) {
    base <- run_case(case)
    stores <- list(
      tibble = if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble,
      data.table = if (requireNamespace("data.table", quietly = TRUE)) {
        data.table::as.data.table
      }
    )
    for (name in names(Filter(Negate(is.null), stores))) {
      stored <- run_case(case, stores[[name]](case$data))
      if (!identical(base, stored)) return(paste("differs as a", name))
    }
    TRUE
  },
  "a zero after the last sample changes only what reaches past it" = function(case) {
    observed <- case$data$time[!is.na(case$data$conc)]
    if (!is.null(case$args$tau) || length(observed) == 0) return(TRUE)
    base <- run_case(case)
    last <- max(observed)
    more <- rbind(case$data, data.frame(time = max(case$data$time) + 2, conc = 0))
    added <- run_case(case, more)
    windows <- case$args$partial[case$args$partial$end > last, ]
    reaching <- c("AUCALL", "n_obs", "n_blq", "n_dropped", "note",
                  paste("AUCINT", windows$start, windows$end, sep = "_"))
    check_columns(base, added, setdiff(names(base), reaching), tolerance = 0)
  },
  "the parameters keep their bounds and partial areas add up" = function(case) {
    fit <- run_case(case)
    ok <- function(x) all(is.na(x) | x)
    checks <- c(
      AUCIFO = ok(fit$AUCLST <= fit$AUCIFO * (1 + 1e-12)),
      AUCPEO = ok(fit$AUCPEO >= -1e-9 & fit$AUCPEO <= 100),
      R2 = ok(fit$R2 <= 1 + 1e-12 & fit$R2ADJ <= 1 + 1e-12),
      LAMZLL = ok(fit$LAMZLL < fit$LAMZUL),
      AUCINT = close_to(fit$AUCINT_0_1 + fit$AUCINT_1_3, fit$AUCINT_0_3)
    )
    if (all(checks)) TRUE else paste("fails:", paste(names(checks)[!checks], collapse = ", "))
  },
  "nca() on one profile equals the profile tools with the rule applied by hand" = function(case) {
    if (case$args$route != "extravascular" || !is.null(case$args$lloq) ||
        !is.null(case$args$tau)) {
      return(TRUE)
    }
    d <- case$data[!is.na(case$data$conc), ]
    fit <- run_case(case)
    ex <- exposure(d$time, d$conc)
    if (!close_to(fit$CMAX, ex[["cmax"]]) || !close_to(fit$TLST, ex[["tlast"]])) {
      return("exposure() differs")
    }
    if (is.na(ex[["tlast"]])) return(TRUE)
    curve <- if (d$time[1] > 0) rbind(data.frame(time = 0, conc = 0), d) else d
    area <- partial_auc(curve$time, curve$conc, 0, ex[["tlast"]],
                        method = case$args$auc_method)
    if (!close_to(fit$AUCLST, area)) return("partial_auc() differs")
    tmax <- ex[["tmax"]]
    keep <- d$time > tmax & d$conc > 0
    m <- sum(keep)
    if (m < 3) return(if (is.na(fit$LAMZ)) TRUE else "a terminal phase from too few points")
    windows <- terminal_windows(d$time[keep], d$conc[keep], sizes = 3:m,
                                weighting = case$args$lambda_z$weighting)
    windows <- windows[windows$lambda_z > 0, ]
    if (nrow(windows) == 0) return(if (is.na(fit$LAMZ)) TRUE else "a terminal phase without a window")
    close <- windows[windows$adj_r2 >= max(windows$adj_r2) - 1e-4, ]
    chosen <- close[which.max(close$n), ]
    if (!identical(fit$LAMZNPT, chosen$n) || !close_to(fit$LAMZ, chosen$lambda_z)) {
      return("terminal_windows() with the best-fit rule differs")
    }
    TRUE
  }
)

# Run -----------------------------------------------------------------------

holds <- function(relation, case) {
  result <- tryCatch(relation(case), error = function(e) conditionMessage(e))
  if (isTRUE(result)) TRUE else as.character(result)
}

# Drops samples one at a time while the relation still fails.
shrink <- function(relation, case) {
  repeat {
    smaller <- NULL
    for (i in seq_len(nrow(case$data))) {
      candidate <- case
      candidate$data <- case$data[-i, , drop = FALSE]
      if (nrow(candidate$data) > 0 && !isTRUE(holds(relation, candidate))) {
        smaller <- candidate
        break
      }
    }
    if (is.null(smaller)) return(case)
    case <- smaller
  }
}

cases <- replicate(n_profiles, random_case(), simplify = FALSE)
passed <- 0L
failed <- 0L
started <- Sys.time()
for (name in names(relations)) {
  relation <- relations[[name]]
  failures <- 0L
  for (case in cases) {
    outcome <- holds(relation, case)
    if (isTRUE(outcome)) next
    failures <- failures + 1L
    if (failures == 1L) {
      smallest <- shrink(relation, case)
      cat(sprintf("FAILED: %s (%s)\n", name, holds(relation, smallest)))
      cat("  smallest profile:\n")
      print(smallest$data, row.names = FALSE)
      shown <- smallest$args[intersect(c("route", "auc_method", "lloq", "tau"),
                                       names(smallest$args))]
      cat("  settings:", paste(names(shown), unlist(shown), sep = " = ",
                               collapse = ", "),
          "weighting =", smallest$args$lambda_z$weighting, "\n")
      cat("\n")
    }
  }
  if (failures == 0L) passed <- passed + 1L else failed <- failed + 1L
  cat(sprintf("%-75s %s\n", name, if (failures == 0L) "ok" else
    sprintf("%d of %d profiles fail", failures, length(cases))))
}
cat(sprintf("\nproperties: %d relations over %d profiles in %.1f s\n",
            length(relations), length(cases),
            as.numeric(difftime(Sys.time(), started, units = "secs"))))
cat(sprintf("properties: %d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
