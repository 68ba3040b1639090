#' Non-compartmental analysis of many profiles
#'
#' Computes the standard single-dose NCA parameters of every profile in a data
#' frame, with the terminal phase chosen automatically by the best-fit rule
#' (see [lambda_z_control()]). Dosing is taken to be at time 0.
#'
#' Areas run from time 0 to the last positive concentration (TLST) by
#' `auc_method`. Before the first sample the concentration at time 0 is taken
#' to be 0, except for a bolus, where it is C0: back-extrapolated
#' log-linearly from the first two samples when they fall, else the first
#' positive concentration. Extrapolation to infinity uses the observed (`O`)
#' or predicted (`P`) last concentration: AUCIFO = AUCLST + CLST / LAMZ.
#' MRT is AUMC / AUC, less half the duration for an infusion; clearance is
#' dose / AUCinf, Vz dose / (LAMZ * AUCinf), Vss MRT * CL.
#'
#' @param data A data frame with one row per sample.
#' @param time,conc Names of the time and concentration columns. Rows with a
#'   missing concentration are dropped and counted in `n_missing`.
#' @param by Names of the columns that identify a profile (subject,
#'   treatment, period, analyte, ...); `NULL` for a single profile.
#' @param dose `NULL`, one dose for every profile, or the name of a column
#'   that is constant within each profile. Dose-dependent parameters are only
#'   reported with a dose.
#' @param route `"extravascular"`, `"bolus"` or `"infusion"`.
#' @param duration Infusion duration (for `route = "infusion"` only).
#' @param auc_method Area rule: `"lin_up_log_down"`, `"linear"` or
#'   `"log_after_tmax"`.
#' @param lambda_z Settings of the terminal-phase selection, from
#'   [lambda_z_control()].
#' @param partial `NULL`, or a data frame with numeric `start` and `end`
#'   columns: one extra partial AUC per row, named `AUCINT_<start>_<end>`. A
#'   window that ends after TLST is extrapolated with the terminal phase.
#' @param parallel If `TRUE`, blocks of 1,000 profiles are analysed on the
#'   workers of the [future::plan()] set by the user (multisession, cluster,
#'   a batch scheduler, ...); this needs the future.apply package. The
#'   results are identical to a serial run.
#' @return A data frame of class `quenfold_nca`, one row per profile: the
#'   `by` columns, then one column per parameter, named by its CDISC PPTESTCD
#'   (see [nca_parameters()]), then `n_obs` (samples used), `n_missing`,
#'   `lambda_z_intercept` (log scale) and `note`, which says why a parameter
#'   could not be computed.
#' @examples
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' fit
#' summary(fit)
#' @export
nca <- function(data, time = "time", conc = "conc", by = NULL, dose = NULL,
                route = c("extravascular", "bolus", "infusion"), duration = 0,
                auc_method = c("lin_up_log_down", "linear", "log_after_tmax"),
                lambda_z = lambda_z_control(), partial = NULL,
                parallel = FALSE) {
  settings <- nca_settings(data, time, conc, by, dose, route, duration,
                           auc_method, lambda_z, partial)
  parallel <- check_flag(parallel, "parallel")
  profiles <- sort_profiles(data, settings)
  analyse <- block_analyser(settings)
  blocks <- profile_blocks(profiles)
  results <- if (parallel) {
    analyse_on_workers(analyse, blocks)
  } else {
    lapply(blocks, analyse)
  }
  nca_table(do.call(rbind, lapply(results, `[[`, "values")),
            do.call(rbind, lapply(results, `[[`, "terminal")),
            profiles, settings)
}

# Profiles are analysed in blocks of consecutive profiles: few R objects
# are alive at a time, which keeps garbage collection cheap on 10^5
# profiles, and a block is the unit of work shipped to a parallel worker.
block_size <- 1000L

profile_blocks <- function(profiles) {
  n <- profiles$n_groups
  # Samples of profiles 1 to g end at row ends[g + 1].
  ends <- c(0L, cumsum(tabulate(profiles$group, n)))
  lapply(split(seq_len(n), (seq_len(n) - 1L) %/% block_size), function(g) {
    first <- g[[1L]]
    last <- g[[length(g)]]
    rows <- seq.int(ends[[first]] + 1L, length.out = ends[[last + 1L]] -
                      ends[[first]])
    list(time = profiles$time[rows], conc = profiles$conc[rows],
         group = profiles$group[rows] - (first - 1L), n_groups = length(g))
  })
}

# Analyses one block: per profile the compiled routines, then the choice of
# terminal window for the whole block at once.
block_analyser <- function(settings) {
  analyse <- profile_analyser(settings)
  fields <- c(analysis_fields, settings$partial$name)
  tolerance <- settings$lambda_z$tolerance
  function(block) {
    profile <- structure(block$group,
                         levels = as.character(seq_len(block$n_groups)),
                         class = "factor")
    rows <- .mapply(analyse, list(split(block$time, profile),
                                  split(block$conc, profile)), NULL)
    values <- unlist(lapply(rows, `[[`, 1L), use.names = FALSE)
    list(values = matrix(as.double(values), ncol = length(fields),
                         byrow = TRUE, dimnames = list(NULL, fields)),
         terminal = best_windows(lapply(rows, `[[`, 2L), tolerance))
  }
}

# Ships each worker its blocks of profiles and the analyser, nothing else.
analyse_on_workers <- function(analyse, blocks) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    abort_arg("`parallel = TRUE` needs the future.apply package.")
  }
  # Naming the one global spares future its search through this frame, which
  # holds every block, and the shipping of what it would find.
  worker <- function(block) analyse(block)
  environment(worker) <- globalenv()
  future.apply::future_lapply(unname(blocks), worker,
                              future.globals = list(analyse = analyse),
                              future.packages = "quenfold", future.seed = NULL)
}

nca_settings <- function(data, time, conc, by, dose, route, duration,
                         auc_method, lambda_z, partial) {
  if (!is.data.frame(data)) {
    abort_arg("`data` must be a data frame, not %s.", describe_type(data))
  }
  if (nrow(data) == 0) abort_arg("`data` has no rows.")
  time <- check_column(data, time, "time")
  conc <- check_column(data, conc, "conc")
  if (!is.null(by)) {
    if (!is.character(by) || length(by) == 0 || anyNA(by)) {
      abort_arg("`by` must be a character vector of column names, or NULL.")
    }
    for (column in by) check_column(data, column, "by")
    if (any(c(time, conc) %in% by)) {
      abort_arg("`by` must not name the time or concentration column.")
    }
  }
  route <- check_choice(route, c("extravascular", "bolus", "infusion"),
                        "route")
  duration <- check_number(duration, "duration", min = 0)
  if (route == "infusion" && duration == 0) {
    abort_arg("`duration` must be positive for an infusion.")
  }
  if (route != "infusion" && duration != 0) {
    abort_arg("`duration` applies to infusions only, not to route \"%s\".",
              route)
  }
  if (!inherits(lambda_z, "quenfold_lambda_z_control")) {
    abort_arg("`lambda_z` must be made by lambda_z_control().")
  }
  list(
    time = time, conc = conc, by = by, dose = check_dose(data, dose),
    route = route, duration = duration,
    auc_method = check_choice(auc_method,
                              c("lin_up_log_down", "linear", "log_after_tmax"),
                              "auc_method"),
    lambda_z = lambda_z, partial = check_partial(partial)
  )
}

check_column <- function(data, name, arg) {
  if (!is.character(name) || length(name) != 1 || is.na(name)) {
    abort_arg("`%s` must be the name of a column of `data`.", arg)
  }
  if (!name %in% names(data)) {
    abort_arg("`%s`: `data` has no column \"%s\".", arg, name)
  }
  name
}

check_dose <- function(data, dose) {
  if (is.null(dose)) return(NULL)
  if (is.character(dose)) return(check_column(data, dose, "dose"))
  if (!is_plain_number(dose) || is.logical(dose) || length(dose) != 1 ||
      !is.finite(dose) || dose <= 0) {
    abort_arg(paste("`dose` must be a single positive finite number or the",
                    "name of a dose column."))
  }
  as.double(dose)
}

check_partial <- function(partial) {
  if (is.null(partial)) return(NULL)
  if (!is.data.frame(partial) || !all(c("start", "end") %in% names(partial))) {
    abort_arg("`partial` must be a data frame with `start` and `end` columns.")
  }
  start <- check_numeric(partial$start, "partial$start", allow_na = FALSE)
  end <- check_numeric(partial$end, "partial$end", allow_na = FALSE)
  if (any(!is.finite(start)) || any(!is.finite(end)) || any(start >= end)) {
    abort_arg("`partial` windows must have finite bounds with `start` < `end`.")
  }
  data.frame(start = start, end = end,
             name = paste("AUCINT", format_bound(start), format_bound(end),
                          sep = "_"))
}

format_bound <- function(x) as.character(x)

# Sorts the samples by profile and time once and checks them column by
# column. Returns the kept samples in that order with their profile numbers,
# and per profile its keys, missing-value count and dose.
sort_profiles <- function(data, settings) {
  time <- check_numeric(data[[settings$time]],
                        sprintf("time` column `%s", settings$time),
                        allow_na = FALSE, finite = TRUE)
  conc <- check_numeric(data[[settings$conc]],
                        sprintf("conc` column `%s", settings$conc),
                        finite = TRUE)
  keys <- lapply(settings$by, function(column) {
    key <- data[[column]]
    if (!is.atomic(key) || !is.null(dim(key))) {
      abort_arg("`by` column `%s` must be a plain vector.", column)
    }
    if (anyNA(key)) abort_arg("`by` column `%s` has missing values.", column)
    key
  })
  names(keys) <- settings$by
  o <- do.call(order, c(unname(keys), list(time, method = "radix")))
  time <- time[o]
  conc <- conc[o]
  keys <- lapply(keys, `[`, o)

  n <- length(time)
  new_profile <- rep(FALSE, max(n - 1L, 0L))
  for (key in keys) new_profile <- new_profile | key[-1L] != key[-n]
  group <- cumsum(c(TRUE, new_profile))
  n_groups <- if (n == 0L) 0L else group[[n]]
  first <- which(c(TRUE, new_profile))

  repeated <- which(!new_profile & time[-1L] == time[-n])
  if (length(repeated) > 0) {
    abort_arg("`time` column `%s` repeats time %s within profile %s.",
              settings$time, format(time[repeated[1]]),
              describe_profile(keys, repeated[1]))
  }
  dose <- profile_doses(data, settings$dose, o, group, first, keys)

  missing <- is.na(conc)
  kept <- !missing
  list(
    keys = lapply(keys, `[`, first),
    time = time[kept],
    conc = conc[kept],
    group = group[kept],
    n_groups = n_groups,
    n_missing = tabulate(group[missing], n_groups),
    dose = dose
  )
}

profile_doses <- function(data, dose, o, group, first, keys) {
  if (!is.character(dose)) return(dose)
  values <- check_numeric(data[[dose]][o], sprintf("dose` column `%s", dose),
                          allow_na = FALSE)
  per_profile <- values[first]
  varies <- which(values != per_profile[group])
  if (length(varies) > 0) {
    abort_arg("`dose` column `%s` varies within profile %s.", dose,
              describe_profile(keys, varies[1]))
  }
  if (any(!is.finite(per_profile) | per_profile <= 0)) {
    abort_arg("`dose` column `%s` must hold positive finite doses.", dose)
  }
  per_profile
}

describe_profile <- function(keys, row) {
  if (length(keys) == 0) return("1")
  paste(names(keys), vapply(keys, function(k) as.character(k[row]), ""),
        sep = " = ", collapse = ", ")
}

# Per-profile work: only the compiled routines and a few scalar steps, since
# this runs once for each of possibly 10^5 profiles. Returns the exposure
# summary followed by the rest of `analysis_fields` and the partial areas,
# and the candidate terminal windows (NULL when there are too few points);
# the choice among the windows is made for all profiles at once.
profile_analyser <- function(settings) {
  code <- interpolation_methods[[settings$auc_method]]
  control <- settings$lambda_z
  weighting <- weighting_codes[[control$weighting]]
  min_points <- control$min_points
  max_points <- control$max_points
  bolus <- settings$route == "bolus"
  exclude_cmax <- control$exclude_cmax %||% !bolus
  start_after <- control$start_after %||% -Inf
  infusion_end <- if (settings$route == "infusion") settings$duration else -Inf
  bounded <- is.finite(start_after) || is.finite(infusion_end)
  # The exposure summary's own area is linear up, log down from (0, 0).
  exposure_area_fits <- code == interpolation_methods[["lin_up_log_down"]] &&
    !bolus
  partial_start <- settings$partial$start
  partial_end <- settings$partial$end
  n_partial <- length(partial_start)
  no_positive <- c(rep(NA_real_, 5L), note_no_positive,
                   rep(NA_real_, n_partial))

  function(t, c) {
    ex <- qf_exposure(t, c)
    tlast <- ex[[5L]]
    if (is.na(tlast)) return(list(c(ex, no_positive), NULL))
    tmax <- ex[[2L]]
    c0 <- if (bolus) initial_conc(t, c) else 0
    if (t[[1L]] > 0) {
      t0 <- c(0, t)
      c0s <- c(c0, c)
    } else {
      t0 <- t
      c0s <- c
    }
    auclst <- if (exposure_area_fits && t[[1L]] >= 0) {
      ex[[6L]]
    } else {
      qf_curve_area(t0, c0s, code, tmax, 0, tlast, FALSE)
    }
    aucall <- if (t[[length(t)]] > tlast) {
      qf_curve_area(t0, c0s, code, tmax, 0, Inf, FALSE)
    } else {
      auclst
    }
    aumclst <- qf_curve_area(t0, c0s, code, tmax, 0, tlast, TRUE)
    aucback <- if (bolus) {
      qf_curve_area(t0, c0s, code, tmax, 0, t[[1L]], FALSE)
    } else {
      NA_real_
    }
    partial <- numeric(n_partial)
    for (j in seq_len(n_partial)) {
      partial[[j]] <- qf_curve_area(t0, c0s, code, tmax, partial_start[[j]],
                                    min(partial_end[[j]], tlast), FALSE)
    }

    candidate <- (if (exclude_cmax) t > tmax else t >= tmax) & c > 0
    if (bounded) candidate <- candidate & t > start_after & t >= infusion_end
    tc <- t[candidate]
    m <- length(tc)
    if (m < min_points) {
      return(list(c(ex, c0, auclst, aucall, aumclst, aucback, note_few_points,
                    partial), NULL))
    }
    sizes <- min_points:(if (is.na(max_points)) m else min(m, max_points))
    list(c(ex, c0, auclst, aucall, aumclst, aucback, 0, partial),
         qf_lz_windows(tc, c[candidate], sizes, weighting))
  }
}

# What profile_analyser() returns per profile before the partial areas:
# the exposure summary, C0, the areas (AUCBACK is the area before the first
# sample) and the note code.
analysis_fields <- c("cmax", "tmax", "cmin", "clast", "tlast", "auclast",
                     "nobs", "C0", "AUCLST", "AUCALL", "AUMCLST", "AUCBACK",
                     "NOTE")

note_no_positive <- 1
note_few_points <- 2
note_no_lambda <- 3

`%||%` <- function(x, y) if (is.null(x)) y else x

initial_conc <- function(t, c) {
  if (t[[1L]] == 0) return(c[[1L]])
  if (length(t) >= 2L && c[[1L]] > c[[2L]] && c[[2L]] > 0) {
    slope <- (log(c[[2L]]) - log(c[[1L]])) / (t[[2L]] - t[[1L]])
    return(exp(log(c[[1L]]) - slope * t[[1L]]))
  }
  c[c > 0][[1L]]
}

# Turns the per-profile values into the parameter table, with every derived
# parameter computed once over all profiles.
nca_table <- function(values, terminal, profiles, settings) {
  value <- function(name) unname(values[, name])
  window <- function(column) terminal[, column]
  cmax <- value("cmax")
  clst <- value("clast")
  tlst <- value("tlast")
  auclst <- value("AUCLST")
  aumclst <- value("AUMCLST")
  lamz <- window(4L)
  r2 <- window(6L)
  half_life <- log(2) / lamz
  intercept <- window(5L)
  clst_pred <- exp(intercept - lamz * tlst)
  aucifo <- auclst + clst / lamz
  aucifp <- auclst + clst_pred / lamz
  aumcifo <- aumclst + clst * tlst / lamz + clst / lamz^2
  aumcifp <- aumclst + clst_pred * tlst / lamz + clst_pred / lamz^2
  percent_beyond <- function(total, observed) (total - observed) / total * 100

  params <- list(
    CMAX = cmax, TMAX = value("tmax"), CLST = clst, TLST = tlst,
    AUCLST = auclst, AUCALL = value("AUCALL"), AUMCLST = aumclst,
    LAMZ = lamz, LAMZHL = half_life, LAMZNPT = as.integer(window(1L)),
    LAMZLL = window(2L), LAMZUL = window(3L), R2 = r2, R2ADJ = window(7L),
    CORRXY = -sqrt(r2), LAMZSPN = (window(3L) - window(2L)) / half_life,
    AUCIFO = aucifo, AUCIFP = aucifp,
    AUCPEO = percent_beyond(aucifo, auclst),
    AUCPEP = percent_beyond(aucifp, auclst),
    AUMCIFO = aumcifo, AUMCIFP = aumcifp,
    AUMCPEO = percent_beyond(aumcifo, aumclst),
    AUMCPEP = percent_beyond(aumcifp, aumclst)
  )
  dose <- profiles$dose
  has_dose <- !is.null(dose)
  if (settings$route == "extravascular") {
    params <- c(params, list(
      MRTEVLST = aumclst / auclst, MRTEVIFO = aumcifo / aucifo,
      MRTEVIFP = aumcifp / aucifp
    ))
    if (has_dose) {
      params <- c(params, list(
        CLFO = dose / aucifo, CLFP = dose / aucifp,
        VZFO = dose / (lamz * aucifo), VZFP = dose / (lamz * aucifp)
      ))
    }
  } else {
    half_infusion <- settings$duration / 2
    mrtivifo <- aumcifo / aucifo - half_infusion
    mrtivifp <- aumcifp / aucifp - half_infusion
    params <- c(params, list(
      MRTIVLST = aumclst / auclst - half_infusion, MRTIVIFO = mrtivifo,
      MRTIVIFP = mrtivifp
    ))
    if (has_dose) {
      params <- c(params, list(
        CLO = dose / aucifo, CLP = dose / aucifp,
        VZO = dose / (lamz * aucifo), VZP = dose / (lamz * aucifp),
        VSSO = mrtivifo * dose / aucifo, VSSP = mrtivifp * dose / aucifp
      ))
    }
    if (settings$route == "bolus") {
      params <- c(params, list(
        C0 = value("C0"), AUCPBEO = value("AUCBACK") / aucifo * 100
      ))
    }
  }
  if (has_dose) {
    params <- c(params, list(
      CMAXD = cmax / dose, AUCLSTD = auclst / dose, AUCIFOD = aucifo / dose,
      AUCIFPD = aucifp / dose
    ))
  }
  params <- c(params, partial_areas(values, settings$partial, clst, tlst, lamz))

  note_code <- value("NOTE")
  note_code[note_code == 0 & is.na(lamz)] <- note_no_lambda
  note <- c(NA, note_texts(settings))[note_code + 1]
  table <- c(
    profiles$keys, params,
    list(n_obs = as.integer(value("nobs")), n_missing = profiles$n_missing,
         lambda_z_intercept = intercept, note = note)
  )
  table <- structure(table, class = "data.frame",
                     row.names = .set_row_names(length(cmax)))
  structure(table, class = c("quenfold_nca", "data.frame"),
            nca = settings[c("time", "conc", "by", "route", "duration",
                             "auc_method")])
}

# Observed part of each partial window (to TLST), plus the exponential tail
# clst * exp(-lamz * (t - tlst)) integrated over the rest of the window.
partial_areas <- function(values, partial, clst, tlst, lamz) {
  if (is.null(partial)) return(list())
  areas <- lapply(seq_len(nrow(partial)), function(j) {
    observed <- values[, partial$name[[j]]]
    end <- partial$end[[j]]
    from <- pmax(partial$start[[j]], tlst)
    tail <- clst * (exp(-lamz * (from - tlst)) - exp(-lamz * (end - tlst))) /
      lamz
    ifelse(end > tlst, observed + tail, observed)
  })
  stats::setNames(areas, partial$name)
}

note_texts <- function(settings) {
  control <- settings$lambda_z
  from <- if (control$exclude_cmax %||% (settings$route != "bolus")) {
    "after"
  } else {
    "from"
  }
  c("no positive concentration",
    sprintf("fewer than %d points %s Cmax", control$min_points, from),
    "no terminal window with a positive lambda_z")
}
