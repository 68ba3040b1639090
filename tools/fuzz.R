# Fuzzes the compiled routines and the exported functions with a fixed-seed
# stream of R objects of every kind. Each call must return a result of the
# documented type and shape or raise an error of a documented class; the
# exported functions may raise only the package's own argument errors.
#
# Usage: Rscript tools/fuzz.R [calls] [seconds] [seed]
# Exits non-zero on any unexpected result or error class.

args <- commandArgs(trailingOnly = TRUE)
n_calls <- if (length(args) >= 1) as.integer(args[[1]]) else 20000L
budget <- if (length(args) >= 2) as.numeric(args[[2]]) else 600
seed <- if (length(args) >= 3) as.integer(args[[3]]) else 20261220L

suppressPackageStartupMessages(library(quenfold))
ns <- asNamespace("quenfold")
set.seed(seed)

# Objects -------------------------------------------------------------------

random_length <- function() {
  sample(c(0:5, 16, 100, 1000, 1e5), 1, prob = c(rep(6, 6), 6, 3, 1, 0.2))
}

special_doubles <- c(NA, NaN, Inf, -Inf, -0, 0, 1e-308, 1e308, 5e-324,
                     .Machine$double.xmax, -1, 1, 0.5)

random_double <- function(n = random_length()) {
  switch(sample(4, 1),
         sort(stats::runif(n, 0, 24)),
         stats::rexp(n) * 10,
         sample(special_doubles, n, replace = TRUE),
         round(stats::rnorm(n), 1))
}

fixed_objects <- list(
  NULL, TRUE, FALSE, NA, c(TRUE, FALSE, NA), logical(0),
  0L, 1L, 2L, 3L, -1L, NA_integer_, .Machine$integer.max,
  -.Machine$integer.max, integer(0), c(2L, 3L, 4L, NA),
  0, 1, -0, NA_real_, NaN, Inf, -Inf, 1e-308, 1e308, 5e-324, numeric(0),
  c(0, 1, 2, 4, 8), c(0, 10, 8, 4, 1), 1.9,
  1 + 2i, complex(0), as.raw(c(1, 2, 3)), raw(0),
  "a", c("1", "2"), "lin_up_log_down", "linear", "bolus", "time", "conc",
  character(0), NA_character_,
  list(), list(1, 2), list(a = 1:3),
  factor(c("a", "b")), factor(character(0)),
  data.frame(), data.frame(a = 1:3), data.frame(time = 1:3, conc = c(3, 2, 1)),
  matrix(1:6, 2), matrix(c(0.5, 2), 1),
  structure(1:3, class = "foo"), c(a = 1, b = 2), structure(c(1, 2), dim = 2L),
  1:1e6, seq_len(10), seq(0, 24, by = 0.5), Sys.Date(), sum, quote(x),
  new.env()
)

random_profile_frame <- function() {
  n_subjects <- sample(c(1, 2, 5, 50), 1)
  times <- sort(sample(c(0, 0.25, 0.5, 1, 2, 4, 6, 8, 12, 24), sample(3:10, 1)))
  d <- data.frame(
    id = rep(seq_len(n_subjects), each = length(times)),
    time = rep(times, n_subjects)
  )
  d$conc <- exp(-0.2 * d$time) * (1 - exp(-1.5 * d$time)) * 10 *
    exp(stats::rnorm(nrow(d), 0, 0.2))
  if (stats::runif(1) < 0.3) d$conc[sample(nrow(d), 1)] <- NA
  if (stats::runif(1) < 0.2) d$conc[sample(nrow(d), 1)] <- 0
  if (stats::runif(1) < 0.1) d$conc[sample(nrow(d), 1)] <- -1
  if (stats::runif(1) < 0.1) d$time[2] <- d$time[1]
  if (stats::runif(1) < 0.1) d$conc <- as.character(d$conc)
  if (stats::runif(1) < 0.1) d$conc[1] <- Inf
  d$dose <- 100
  if (stats::runif(1) < 0.1) d$dose[1] <- 50
  d$flag <- stats::runif(nrow(d)) < 0.2
  d[sample(nrow(d)), ]
}

random_object <- function() {
  switch(sample(c("fixed", "double", "integer", "frame"), 1,
                prob = c(5, 4, 1, 1)),
         fixed = fixed_objects[[sample(length(fixed_objects), 1)]],
         double = random_double(),
         integer = sample(c(-3:20, NA), random_length(), replace = TRUE),
         frame = random_profile_frame())
}

# Well-formed arguments of each routine, so that the stream reaches the
# numeric code as well as the conversions.
random_scalar <- function() {
  sample(list(stats::runif(1, -1, 30), sample(special_doubles, 1), 0, 1), 1)[[1]]
}

plausible_routine_args <- function(name) {
  n <- random_length()
  t <- random_double(n)
  c <- random_double(n)
  code <- sample(c(0L, 1L, 2L, -5L, NA), 1)
  switch(name,
    qf_seg_auc = ,
    qf_seg_aumc = list(random_scalar(), random_scalar(), random_scalar(),
                       random_scalar(), sample(c(TRUE, FALSE, NA), 1)),
    qf_curve_area = list(t, c, code, random_scalar(), random_scalar(),
                         random_scalar(), sample(c(TRUE, FALSE), 1)),
    qf_curve_conc_at = list(t, c, code, random_scalar(), random_scalar()),
    qf_fit_line = list(t, c, sample(list(NULL, random_double(n)), 1)[[1]]),
    qf_lz_windows = list(t, c, sample(c(-2:(n + 2), NA), sample(0:6, 1),
                                      replace = TRUE),
                         sample(c(0L, 1L, 2L, 3L, NA), 1)),
    qf_exposure = list(t, c),
    nca_study = ,
    nca_sample_fates = list(sort(t), c, random_offsets(n), random_study_settings()),
    cut_by_doses = list(sample(c(seq_len(n), 0L, NA), n, replace = TRUE), t,
                        sample(c(1L, 2L, NA), n, replace = TRUE),
                        sort(random_double(3)), sample(c(1L, 2L, 9L), 2),
                        sample(c(1L, 2L, 0L), 2), random_scalar()),
    run_sums = list(c, random_offsets(n), sample(list(TRUE, FALSE, NA, 1), 1)[[1]]),
    sparse_cells = list(sample(c(seq_len(n), 0L, NA), n, replace = n < 3),
                        sample(c(1L, 2L, NA), n, replace = TRUE), t, c),
    auc_weights = list(sort(sample(c(1L, 2L, 3L), n, replace = TRUE)), t,
                       random_double(2), random_double(2), random_scalar()),
    profile_starts = list(sample(list(list(sample(1:3, n, replace = TRUE)),
                                      list(sample(c("a", "b"), n, replace = TRUE), t),
                                      list(random_object())), 1)[[1]],
                          sample(list(n, as.integer(n), n + 1, NA), 1)[[1]]),
    sample_layout = list(sample(list(list(sort(sample(1:3, n, replace = TRUE))),
                                     list(sample(c("a", "b"), n, replace = TRUE)),
                                     list(random_object())), 1)[[1]],
                         sample(list(sort(t), t, random_object()), 1)[[1]],
                         sample(list(c, random_object()), 1)[[1]],
                         sample(list(NULL, sample.int(n), seq_len(n + 1L), t,
                                     random_object()), 1)[[1]],
                         sample(list(TRUE, FALSE, NA, random_object()), 1)[[1]]),
    kept_samples = list(c, sample(list(t, random_object()), 1)[[1]],
                        sample(list(as.integer(n), c(0L, as.integer(n)), 1L,
                                    -1L, NA_integer_), 1)[[1]],
                        sample(list(logical(0), NULL, c > 1, NA, random_object()), 1)[[1]],
                        sample(list(logical(0), NULL, t > 1, random_object()), 1)[[1]]),
    fixed_text = list(c, sample(list(2L, sample(c(0:20, NA, -1L), n, replace = TRUE),
                                     3), 1)[[1]]),
    significant_text = list(c * 10^sample(-320:308, 1),
                            sample(list(3L, 22L, 23L, 0L, NA_integer_, 1:2, 3), 1)[[1]]),
    recorded_precision = list(c * 10^sample(-320:308, 1),
                              sample(list(4L, 0L, 350L, 351L, -1L, NA_integer_, 1:2, 4), 1)[[1]]),
    describe_groups = list(sample(list(list(t, c), list(c), list(t, c[-1]), list(), c), 1)[[1]],
                           sample(list(c(1, 1000), 1, NA_real_, 1:2), 1)[[1]],
                           sample(list(list(c("n", "mean"), c("median", "geo_cv")),
                                       list(ns$statistic_names), list("mode"), "n"), 1)[[1]],
                           sample(c(seq_len(n), 0L, NA), n, replace = n < 3),
                           sample(list(as.integer(n), c(0L, as.integer(n)), -1L,
                                       NA_integer_, 1L), 1)[[1]]),
    coded_text = list(sample(list(c("a", "b", NA), character(0), list(c("a", NA), c("b", "c")),
                                  list("a", 1), c, random_object()), 1)[[1]],
                      sample(list(sample(c(1:3, NA), n, replace = TRUE), 0:4, c(1L, NA),
                                  integer(0), c, random_object()), 1)[[1]]),
    record_cells = list(sample(list(list(NULL, c > 1), list(c > 1, NA), list(),
                                    list(random_object()), random_object()), 1)[[1]],
                        sample(list(as.integer(n), n + 1L, -1L, NA_integer_, 1:2, n), 1)[[1]],
                        sample(list(seq_len(n), rev(seq_len(n)), c(0L, 1L), NA_integer_,
                                    integer(0), t), 1)[[1]],
                        sample(list(sample(1:2, n, replace = TRUE), seq_len(n + 1L), 1L, t),
                               1)[[1]]),
    record_values = list(sample(list(list(c, t), list(c, seq_len(n)), list(c, 1), list(),
                                     random_object()), 1)[[1]],
                         sample(list(sample(c(0:3, NA), n, replace = TRUE), c, 1L), 1)[[1]],
                         sample(list(sample(c(0:(n + 1), NA), n, replace = TRUE), t, 1L),
                                1)[[1]],
                         sample(list(c(1, 1e-3), c(NA, Inf), 1, 1:2, random_object()), 1)[[1]])
  )
}

# Offsets of profiles over n samples: mostly well formed, sometimes with NA,
# negative, unsorted or out-of-range entries.
random_offsets <- function(n) {
  cuts <- sort(sample(0:n, sample(0:5, 1), replace = TRUE))
  offsets <- c(0L, as.integer(cuts), as.integer(n))
  switch(sample(6, 1),
         offsets, offsets, offsets,
         replace(offsets, sample(length(offsets), 1), sample(c(NA, -1L, n + 1L), 1)),
         rev(offsets),
         as.double(offsets))
}

random_study_settings <- function() {
  settings <- list(
    method = sample(c(0L, 1L, 2L), 1), route = sample(c(0L, 1L, 2L), 1),
    duration = 0.5, exclude_cmax = sample(c(TRUE, FALSE), 1),
    start_after = sample(c(-Inf, 2), 1), min_points = 3L,
    max_points = sample(c(NA_integer_, 4L), 1), tolerance = 1e-4,
    weighting = sample(c(0L, 1L, 2L), 1), partial_start = c(0, 2),
    partial_end = c(4, 30), end_tolerance = 0, dose_time = 0, tau = sample(c(NA, 12), 1),
    steady_state = sample(c(0, 1), 1), after_earlier_dose = sample(c(0, 1), 1),
    points_chosen = 0,
    range_start = NA_real_, range_end = NA_real_, blq_leading = c(0, 0),
    blq_inner = c(1, 0), blq_trailing = c(0, 0), blq = logical(0),
    lloq = numeric(0), lz_exclude = logical(0), lz_include = logical(0),
    threads = sample(c(1L, 4L), 1), unread_figures = character(0)
  )
  if (stats::runif(1) < 0.5) {
    settings[[sample(length(settings), 1)]] <- random_object()
  }
  settings
}

# Expected results ------------------------------------------------------------

is_scalar_double <- function(x) {
  is.double(x) && length(x) == 1 && is.null(attributes(x))
}

# The figures of the study pass that are counts, codes or flags: integers.
whole_figures <- c("nobs", "n_predose", "n_blq", "n_dropped", "ctau_towards_zero",
                   "ctau_carried", "cmax_excluded", "note", "lz_method", "lz_n")

# A named list of plain vectors of one length, as the study pass and the
# sample fates hand back: doubles, or integers for those named in `whole`.
double_columns <- function(x, whole = character(0)) {
  is.list(x) && !is.null(names(x)) &&
    all(vapply(names(x), function(name) {
      v <- x[[name]]
      is.null(attributes(v)) && if (name %in% whole) is.integer(v) else is.double(v)
    }, logical(1))) &&
    length(unique(lengths(x))) <= 1
}

routine_shapes <- list(
  qf_seg_auc = is_scalar_double,
  qf_seg_aumc = is_scalar_double,
  qf_curve_area = is_scalar_double,
  qf_curve_conc_at = is_scalar_double,
  qf_fit_line = function(x) is.double(x) && length(x) == 6 && is.null(names(x)),
  qf_lz_windows = function(x) {
    is.matrix(x) && is.double(x) && ncol(x) == 7 &&
      identical(colnames(x), c("n", "start", "end", "lambda", "intercept",
                               "r2", "adj_r2"))
  },
  qf_exposure = function(x) {
    is.double(x) && identical(names(x), c("cmax", "tmax", "cmin", "clast",
                                          "tlast", "auclast", "nobs"))
  },
  nca_study = function(x) {
    double_columns(x, whole_figures) &&
      identical(names(x)[seq_along(ns$contract()$figures)], ns$contract()$figures)
  },
  nca_sample_fates = function(x) {
    types <- c("double", "logical", "integer", "double", "logical")
    is.list(x) && identical(names(x), ns$contract()$fates) &&
      identical(unname(vapply(x, typeof, "")), types) &&
      all(vapply(x, function(v) is.null(attributes(v)), logical(1))) &&
      length(unique(lengths(x))) <= 1
  },
  cut_by_doses = function(x) {
    is.list(x) && identical(names(x), c("row", "number", "moved_to")) &&
      all(vapply(x, is.integer, logical(1)))
  },
  run_sums = function(x) is.double(x) && is.null(dim(x)),
  sparse_cells = function(x) {
    is.list(x) && identical(names(x), c("group", "time", "n", "mean", "variance",
                                        "cell", "deviation"))
  },
  auc_weights = function(x) is.list(x) && identical(names(x), c("weight", "inside")),
  profile_starts = function(x) is.integer(x) && is.null(dim(x)),
  sample_layout = function(x) {
    is.null(x) || is.list(x) &&
      identical(names(x), c("starts", "sizes", "bad_time", "bad_conc", "samples")) &&
      all(vapply(x[1:4], is.integer, logical(1))) &&
      length(x$starts) == length(x$sizes) &&
      (is.null(x$samples) || routine_shapes$kept_samples(x$samples))
  },
  kept_samples = function(x) {
    is.list(x) && identical(names(x), c("n_missing", "n_excluded", "kept",
                                        "offsets", "first_missing", "repeated"))
  },
  fixed_text = is.character,
  significant_text = is.character,
  recorded_precision = function(x) is.integer(x) && length(x) == 2,
  describe_groups = function(x) {
    is.list(x) && identical(names(x), ns$statistic_names) &&
      all(vapply(x, is.double, logical(1))) && length(unique(lengths(x))) == 1
  },
  coded_text = is.character,
  record_cells = function(x) is.list(x) && length(x) == 4,
  record_values = is.double
)
routine_arity <- c(qf_seg_auc = 5, qf_seg_aumc = 5, qf_curve_area = 7,
                   qf_curve_conc_at = 5, qf_fit_line = 3, qf_lz_windows = 4,
                   qf_exposure = 2, nca_study = 4, nca_sample_fates = 4,
                   cut_by_doses = 7, run_sums = 3, sparse_cells = 4,
                   auc_weights = 5, profile_starts = 2, fixed_text = 2,
                   sample_layout = 5, kept_samples = 5, significant_text = 2,
                   recorded_precision = 2, describe_groups = 5, coded_text = 2,
                   record_cells = 4, record_values = 4)
routine_errors <- c("Rcpp::exception", "Rcpp::not_compatible")

# Half of the profile-tool calls get a well-formed profile.
profile_args <- function() {
  if (stats::runif(1) < 0.5) return(list(time = random_object(),
                                          conc = random_object()))
  d <- random_profile_frame()
  d <- d[d$id == 1, ]
  list(time = d$time, conc = d$conc)
}

exported_calls <- list(
  interpolate_conc = function() {
    c(profile_args(), list(at = random_object(),
                           method = sample(list("linear", random_object()), 1)[[1]]))
  },
  partial_auc = function() {
    c(profile_args(), list(start = random_object(), end = random_object(),
                           moment = sample(list(TRUE, random_object()), 1)[[1]]))
  },
  exposure = function() profile_args(),
  line_fit = function() {
    list(x = random_object(), y = random_object(), weights = random_object())
  },
  terminal_windows = function() {
    c(profile_args(), list(sizes = sample(list(NULL, 3:5, random_object()), 1)[[1]]))
  },
  lambda_z_control = function() {
    list(min_points = random_object(), max_points = random_object(),
         tolerance = random_object(), weighting = random_object(),
         exclude_cmax = random_object(), start_after = random_object())
  },
  nca = function() {
    args <- list(data = if (stats::runif(1) < 0.7) random_profile_frame() else
      random_object())
    if (stats::runif(1) < 0.5) args$by <- sample(list("id", random_object()), 1)[[1]]
    if (stats::runif(1) < 0.3) args$dose <- sample(list("dose", 100, random_object()), 1)[[1]]
    if (stats::runif(1) < 0.3) args$route <- random_object()
    if (stats::runif(1) < 0.2) args$duration <- random_object()
    if (stats::runif(1) < 0.2) args$auc_method <- random_object()
    if (stats::runif(1) < 0.1) args$time <- random_object()
    if (stats::runif(1) < 0.1) args$lambda_z <- random_object()
    if (stats::runif(1) < 0.2) {
      args$partial <- data.frame(start = c(0, 2), end = c(4, 30))
    }
    if (stats::runif(1) < 0.2) args$dose_time <- sample(list(0, 1, random_object()), 1)[[1]]
    if (stats::runif(1) < 0.2) args$tau <- sample(list(12, 24, random_object()), 1)[[1]]
    if (stats::runif(1) < 0.2) args$lloq <- sample(list(0.5, "conc", random_object()), 1)[[1]]
    if (stats::runif(1) < 0.2) {
      args$blq <- sample(list(blq_rules(inner = "half_lloq", trailing = "drop"),
                              blq_rules(leading = 0.1), random_object()), 1)[[1]]
    }
    if (stats::runif(1) < 0.1) args$exclude <- sample(list("flag", random_object()), 1)[[1]]
    if (stats::runif(1) < 0.1) {
      args$lambda_z <- lambda_z_control(include = "flag")
    }
    if (stats::runif(1) < 0.1) {
      args$lambda_z <- lambda_z_control(
        ranges = data.frame(id = 1, start = 2, end = 12))
    }
    if (stats::runif(1) < 0.2) {
      args$doses <- sample(list(
        data.frame(id = rep(1:2, each = 2), time = c(0, 12, 0, 6), dose = 100),
        data.frame(time = c(0, 4), dose = 50), random_object()), 1)[[1]]
      if (stats::runif(1) < 0.5) args$dose_time <- NULL
    }
    if (stats::runif(1) < 0.1) args$flags <- nca_flags(min_r2adj = 0.9, min_span = 2)
    if (stats::runif(1) < 0.1) {
      args$units <- nca_units("h", "ng/mL", "mg",
                              preferred = sample(c(CMAX = "ug/mL", CMAX = "h"), 1))
    }
    args
  }
)

# Urine collections: four intervals per subject, sometimes broken.
random_urine_frame <- function() {
  n_subjects <- sample(c(1, 2, 5), 1)
  d <- data.frame(id = rep(seq_len(n_subjects), each = 4),
                  start = c(0, 2, 4, 8), end = c(2, 4, 8, 24))
  d$conc <- round(stats::runif(nrow(d), 0, 50), 2)
  d$volume <- round(stats::runif(nrow(d), 0, 900))
  if (stats::runif(1) < 0.5) {
    column <- sample(c("start", "end", "conc", "volume"), 1)
    d[[column]][sample(nrow(d), 1)] <- sample(list(NA, -1, Inf, 3), 1)[[1]]
  }
  d[sample(nrow(d)), ]
}

exported_calls$nca_urine <- function() {
  data <- if (stats::runif(1) < 0.8) random_urine_frame() else random_object()
  args <- list(data = data, start = "start", end = "end", conc = "conc",
               volume = "volume")
  if (stats::runif(1) < 0.7) args$by <- sample(list("id", random_object()), 1)[[1]]
  if (stats::runif(1) < 0.4) args$dose <- sample(list(100, "id", random_object()), 1)[[1]]
  if (stats::runif(1) < 0.3) {
    args$units <- nca_units("h", "ug/mL", "mg", volume = sample(c("mL", "L"), 1))
  }
  if (stats::runif(1) < 0.2) {
    args$plasma <- nca(random_profile_frame(), by = "id",
                       units = if (!is.null(args$units)) nca_units("h", "ng/mL"))
  }
  if (stats::runif(1) < 0.1) args[[sample(names(args), 1)]] <- random_object()
  args
}

exported_calls$nca_sparse <- function() {
  data <- if (stats::runif(1) < 0.8) random_profile_frame() else random_object()
  args <- list(data = data)
  if (stats::runif(1) < 0.5) args$subject <- sample(list("id", random_object()), 1)[[1]]
  if (stats::runif(1) < 0.3) args$conf_level <- sample(list(0.9, random_object()), 1)[[1]]
  if (stats::runif(1) < 0.3) args$auc_method <- sample(list("lin_up_log_down", random_object()), 1)[[1]]
  args
}

exported_shapes <- list(
  interpolate_conc = function(x, args) is.double(x) && is.null(dim(x)),
  partial_auc = function(x, args) is.double(x) && is.null(dim(x)),
  exposure = function(x, args) routine_shapes$qf_exposure(x),
  line_fit = function(x, args) is.double(x) && length(x) == 6,
  terminal_windows = function(x, args) {
    is.data.frame(x) && identical(names(x), c("n", "start", "end", "lambda_z",
                                              "intercept", "r2", "adj_r2",
                                              "half_life"))
  },
  lambda_z_control = function(x, args) {
    inherits(x, "quenfold_lambda_z_control")
  },
  nca = function(x, args) inherits(x, "quenfold_nca") && is.data.frame(x),
  nca_urine = function(x, args) inherits(x, "quenfold_urine") && is.data.frame(x),
  nca_sparse = function(x, args) inherits(x, "quenfold_sparse") && is.data.frame(x)
)

# Run -----------------------------------------------------------------------

counts <- list(calls = 0L, results = 0L)
error_classes <- character(0)
problems <- character(0)

record_problem <- function(what, detail) {
  problems <<- c(problems, paste0(what, ": ", detail))
}

run_call <- function(label, fun, args, shape_ok, allowed_errors) {
  counts$calls <<- counts$calls + 1L
  outcome <- tryCatch(
    list(value = suppressMessages(suppressWarnings(do.call(fun, args, quote = TRUE)))),
    error = function(e) list(error = e)
  )
  if (is.null(outcome$error)) {
    counts$results <<- counts$results + 1L
    if (!isTRUE(shape_ok(outcome$value, args))) {
      record_problem(label, "unexpected result shape")
    }
    return(invisible())
  }
  cls <- class(outcome$error)[[1]]
  error_classes <<- c(error_classes, cls)
  if (!cls %in% allowed_errors) {
    record_problem(label, paste0(cls, ": ", conditionMessage(outcome$error)))
  }
}

started <- Sys.time()
routine_names <- names(routine_arity)
export_names <- names(exported_calls)
while (counts$calls < n_calls &&
       difftime(Sys.time(), started, units = "secs") < budget) {
  if (stats::runif(1) < 0.7) {
    name <- sample(routine_names, 1)
    routine <- get(paste0("_quenfold_", name), envir = ns)
    args <- if (stats::runif(1) < 0.6) {
      plausible_routine_args(name)
    } else {
      replicate(routine_arity[[name]], random_object(), simplify = FALSE)
    }
    args <- c(list(routine), args)
    run_call(name, .Call, args, function(x, args) routine_shapes[[name]](x),
             routine_errors)
  } else {
    name <- sample(export_names, 1)
    run_call(name, get(name, envir = ns), exported_calls[[name]](),
             exported_shapes[[name]], "quenfold_error")
  }
}

elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
by_class <- table(error_classes)
cat(sprintf("fuzz: %d calls in %.1f s, %d results, %d errors, 0 crashes\n",
            counts$calls, elapsed, counts$results, length(error_classes)))
cat(sprintf("  errors of class %s: %d\n", names(by_class), by_class), sep = "")
if (length(problems) > 0) {
  cat("unexpected outcomes:\n")
  cat(utils::head(unique(problems), 30), sep = "\n")
  cat(sprintf("\nfuzz: %d passed, %d failed\n", counts$calls - length(problems),
              length(problems)))
  quit(status = 1)
}
cat(sprintf("fuzz: %d passed, 0 failed\n", counts$calls))
