# Builds the peer tables in inst/qualification/ that qualify()'s OQ runs
# (and the suite with it, tests/testthat/test-peers.R): small study
# datasets and the parameter tables NonCompart and PKNCA compute on them,
# so that every derived parameter is checked against a peer without the
# peers installed. Run by hand from the package root, with
# NonCompart and PKNCA installed, after a change to the datasets below:
#
#   Rscript validation/fixtures.R
#
# Each peer column is named by the PPTESTCD code of the quenfold parameter
# it stands for. Where PKNCA has no such parameter but computes its parts,
# the column is built from PKNCA's figures, by its own pk.calc.* functions
# where it has one; the comments at pknca_steady_state_codes() say which.
suppressPackageStartupMessages({
  library(NonCompart)
  library(PKNCA)
})

fixture_dir <- file.path("inst", "qualification")
dir.create(fixture_dir, showWarnings = FALSE, recursive = TRUE)

write_fixture <- function(x, name) {
  # write.csv keeps 15 significant digits: the tests compare to 1e-10.
  utils::write.csv(x, file.path(fixture_dir, name), row.names = FALSE)
  cat(sprintf("%-24s %4d rows, %3d columns\n", name, nrow(x), ncol(x)))
}

# Concentrations with multiplicative noise, to 4 significant digits as an
# assay would report them.
observe <- function(conc, sd) {
  signif(conc * exp(stats::rnorm(length(conc), 0, sd)), 4)
}

# One compartment: first-order absorption after a lag, or a zero-order
# infusion; the doses at `doses` superposed.
one_compartment <- function(t, route, dose, v, ke, ka = NA, lag = 0,
                            duration = 0, doses = 0) {
  single <- function(t) {
    switch(route,
      extravascular = {
        s <- pmax(t - lag, 0)
        dose * ka / (v * (ka - ke)) * (exp(-ke * s) - exp(-ka * s))
      },
      infusion = {
        rate <- dose / duration
        ifelse(t <= 0, 0,
               ifelse(t <= duration, rate / (v * ke) * (1 - exp(-ke * t)),
                      rate / (v * ke) * (1 - exp(-ke * duration)) *
                        exp(-ke * (t - duration))))
      }
    )
  }
  vapply(t, function(x) sum(single(x - doses)), numeric(1))
}

# Row-binds tables whose columns differ, NA where a table lacks a column.
bind_filled <- function(tables) {
  columns <- unique(unlist(lapply(tables, names)))
  do.call(rbind, lapply(tables, function(t) {
    t[setdiff(columns, names(t))] <- NA
    t[columns]
  }))
}

# ---------------------------------------------------------------------------
# After a single dose, against NonCompart: extravascular (two with a lag,
# three ending in zeros), bolus (two-phase; one rising at first, so that C0
# is its first concentration; one ending in a zero) and a 1-h infusion (one
# ending in a zero), by both area rules, with two partial windows.

single_dose_study <- function(seed = 20270101) {
  set.seed(seed)
  profiles <- list()
  ev_times <- c(0, 0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 24)
  for (i in 1:8) {
    ke <- exp(stats::rnorm(1, log(0.12), 0.25))
    ka <- exp(stats::rnorm(1, log(1.1), 0.25))
    v <- exp(stats::rnorm(1, log(40), 0.2))
    lag <- if (i %in% c(3, 6)) 0.4 else 0
    conc <- observe(one_compartment(ev_times, "extravascular", 100, v, ke,
                                    ka, lag), 0.08)
    # Below the limit, reported as 0, at the end of the profile.
    if (i %in% c(4, 8)) conc[length(conc)] <- 0
    if (i == 5) conc[ev_times >= 12] <- 0
    profiles[[length(profiles) + 1]] <- data.frame(
      route = "extravascular", subject = sprintf("ev%02d", i), dose = 100,
      duration = 0, time = ev_times, conc = conc)
  }
  bolus_times <- c(0.25, 0.5, 1, 2, 3, 4, 6, 8, 12, 24)
  for (i in 1:6) {
    a <- exp(stats::rnorm(1, log(1.5), 0.2))
    alpha <- exp(stats::rnorm(1, log(1.2), 0.2))
    b <- exp(stats::rnorm(1, log(0.6), 0.2))
    beta <- exp(stats::rnorm(1, log(0.1), 0.2))
    conc <- observe(a * exp(-alpha * bolus_times) + b * exp(-beta * bolus_times),
                    0.06)
    if (i == 2) conc[2] <- signif(conc[1] * 1.05, 4)
    if (i == 5) conc[length(conc)] <- 0
    profiles[[length(profiles) + 1]] <- data.frame(
      route = "bolus", subject = sprintf("iv%02d", i), dose = 25,
      duration = 0, time = bolus_times, conc = conc)
  }
  infusion_times <- c(0, 0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 24)
  for (i in 1:6) {
    ke <- exp(stats::rnorm(1, log(0.15), 0.25))
    v <- exp(stats::rnorm(1, log(20), 0.2))
    conc <- observe(one_compartment(infusion_times, "infusion", 50, v, ke,
                                    duration = 1), 0.04)
    if (i == 4) conc[length(conc)] <- 0
    profiles[[length(profiles) + 1]] <- data.frame(
      route = "infusion", subject = sprintf("inf%02d", i), dose = 50,
      duration = 1, time = infusion_times, conc = conc)
  }
  do.call(rbind, profiles)
}

# The windows end before every profile's Tlast: past it NonCompart
# extrapolates with lambda z, where quenfold follows the fall to a zero.
single_dose_windows <- data.frame(start = c(0, 0.75), end = c(2, 7))

noncompart_tables <- function(study) {
  adm <- c(extravascular = "Extravascular", bolus = "Bolus",
           infusion = "Infusion")
  down <- c(linear = "Linear", lin_up_log_down = "Log")
  windows <- data.frame(
    Name = paste("AUCINT", single_dose_windows$start, single_dose_windows$end,
                 sep = "_"),
    Start = single_dose_windows$start, End = single_dose_windows$end)
  tables <- list()
  for (method in names(down)) {
    for (route in names(adm)) {
      d <- study[study$route == route, ]
      peer <- NonCompart::tblNCA(d, key = "subject", colTime = "time",
                                 colConc = "conc", dose = d$dose[1],
                                 adm = adm[[route]], dur = d$duration[1],
                                 down = down[[method]], iAUC = windows,
                                 doseUnit = "mg", timeUnit = "h",
                                 concUnit = "mg/L")
      peer <- as.data.frame(peer, stringsAsFactors = FALSE)
      # b0, NonCompart's log-scale intercept, is no PPTESTCD parameter.
      values <- lapply(peer[setdiff(names(peer), c("subject", "b0"))],
                       function(x) as.numeric(as.character(x)))
      tables[[length(tables) + 1]] <- data.frame(
        method = method, route = route, subject = as.character(peer$subject),
        values, check.names = FALSE)
    }
  }
  bind_filled(tables)
}

# ---------------------------------------------------------------------------
# Steady state, against PKNCA: 100 every 12 h from time 0, the interval
# from 48 h sampled, extravascular and a 1-h infusion, by both area rules.
# Four cases of four profiles per route:
#   sampled to tau       samples at dose time and at tau, all positive; two
#                        extravascular profiles have a lag, so that the
#                        minimum comes after the dose and CMIN is not CTROUGH;
#   zeros to tau         a short half-life: the pre-dose sample and those
#                        from 8 h to tau are below the limit, reported as 0;
#   zeros before tau     as before, but sampling ends with the zero at 8 h;
#   positive before tau  sampling ends at 8 h on a positive concentration:
#                        the interval is extrapolated to tau.

tau <- 12
ss_dose <- 100
ss_dose_time <- 48
ss_all_doses <- seq(0, ss_dose_time, by = tau)

steady_state_study <- function(seed = 20270102) {
  set.seed(seed)
  full <- c(0, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 10, 12)
  cases <- list(
    "sampled to tau" = list(id = "tau", times = full, ke = 0.12,
                            zero_from = Inf),
    "zeros to tau" = list(id = "zeros", times = full, ke = 0.45,
                          zero_from = 8),
    "zeros before tau" = list(id = "zero8", times = full[full <= 8],
                              ke = 0.45, zero_from = 8),
    "positive before tau" = list(id = "open8", times = full[full <= 8],
                                 ke = 0.12, zero_from = Inf)
  )
  profiles <- list()
  for (route in c("extravascular", "infusion")) {
    duration <- if (route == "infusion") 1 else 0
    for (case in names(cases)) {
      spec <- cases[[case]]
      for (i in 1:4) {
        ke <- exp(stats::rnorm(1, log(spec$ke), 0.15))
        ka <- exp(stats::rnorm(1, log(1.2), 0.2))
        v <- exp(stats::rnorm(1, log(30), 0.2))
        lag <- if (route == "extravascular" && i %in% c(1, 3)) 0.6 else 0
        conc <- observe(one_compartment(ss_dose_time + spec$times, route,
                                        ss_dose, v, ke, ka, lag, duration,
                                        doses = ss_all_doses), 0.05)
        conc[spec$times >= spec$zero_from |
               (spec$times == 0 & is.finite(spec$zero_from))] <- 0
        profiles[[length(profiles) + 1]] <- data.frame(
          route = route, case = case,
          subject = sprintf("%s-%s-%d", if (duration > 0) "inf" else "ev",
                            spec$id, i),
          dose = ss_dose, duration = duration, dose_time = ss_dose_time,
          tau = tau, time = ss_dose_time + spec$times, conc = conc)
      }
    }
  }
  do.call(rbind, profiles)
}

# PKNCA's results, one row per subject and one column per parameter. The
# values PKNCA flags for exclusion (a short span, say) are kept: quenfold
# reports them too, with flags of its own.
pknca_wide <- function(data, subjects) {
  long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
  wide <- data.frame(subject = subjects, stringsAsFactors = FALSE)
  for (code in unique(long$PPTESTCD)) {
    rows <- long[long$PPTESTCD == code, ]
    wide[[code]] <- rows$PPORRES[match(subjects, rows$subject)]
  }
  wide
}

# PKNCA is given the time after the interval's dose: its ctrough looks for
# the interval's end among times already shifted to the interval's start,
# and finds the sample at tau only when the interval starts at 0.
pknca_steady_state <- function(study) {
  methods <- c(linear = "linear", lin_up_log_down = "lin up/log down")
  wanted <- c("cmax", "tmax", "tlag", "cmin", "ctrough", "clast.obs",
              "tlast", "auclast", "aucall", "aumclast", "aumcall",
              "aucint.inf.obs", "lambda.z", "half.life", "r.squared",
              "adj.r.squared", "lambda.z.n.points", "lambda.z.time.first",
              "lambda.z.time.last", "span.ratio", "clast.pred", "aucinf.obs",
              "aucinf.pred", "aumcinf.obs", "aumcinf.pred", "aucpext.obs",
              "aucpext.pred", "ptr", "swing", "mrt.last", "mrt.iv.last",
              "cmax.dn", "auclast.dn", "aucinf.obs.dn", "aucinf.pred.dn")
  intervals <- data.frame(start = 0, end = tau)
  intervals[wanted] <- TRUE
  tables <- list()
  for (route in unique(study$route)) {
    d <- study[study$route == route, ]
    d$time <- d$time - d$dose_time
    last <- d[!duplicated(d$subject, fromLast = TRUE), ]
    conc <- suppressMessages(PKNCAconc(d, conc ~ time | subject))
    doses <- expand.grid(time = ss_all_doses - ss_dose_time,
                         subject = unique(d$subject), stringsAsFactors = FALSE)
    doses$dose <- ss_dose
    doses$duration <- d$duration[1]
    dosing <- suppressMessages(PKNCAdose(
      doses, dose ~ time | subject, duration = "duration",
      route = if (route == "infusion") "intravascular" else "extravascular"))
    for (method in names(methods)) {
      data <- PKNCAdata(conc, dosing, intervals = intervals,
                        options = list(auc.method = methods[[method]]))
      wide <- pknca_wide(data, unique(d$subject))
      tables[[length(tables) + 1]] <- data.frame(
        method = method, route = route,
        case = d$case[match(wide$subject, d$subject)],
        pknca_steady_state_codes(wide, route, d$duration[1],
                                 last[match(wide$subject, last$subject), ]),
        check.names = FALSE)
    }
  }
  bind_filled(tables)
}

# PKNCA's interval results by quenfold's codes. The interval's area follows
# quenfold's AUCTAU: up to a sample at tau, or to a trailing zero after
# which the curve stays at 0, it is all the area there is (aucall); a
# positive last sample before tau is extrapolated with lambda z from the
# observed Clast (aucint.inf.obs). PKNCA has no AUMC extrapolated to tau:
# AUMCTAU, and what is built on it, is NA there.
pknca_steady_state_codes <- function(w, route, duration, last) {
  extrapolated <- last$conc > 0 & last$time < tau
  auctau <- ifelse(extrapolated, w$aucint.inf.obs, w$aucall)
  aumctau <- ifelse(extrapolated, NA, w$aumcall)
  cavg <- pk.calc.cav(auctau, 0, tau)
  cltau <- pk.calc.cl(ss_dose, auctau)
  # PKNCA's multiple-dose MRT has no infusion term; its single-dose one
  # subtracts half the duration, as quenfold does at steady state too.
  shift <- if (route == "infusion") duration / 2 else 0
  mrt_obs <- pk.calc.mrt.md(auctau, aumctau, w$aucinf.obs, tau) - shift
  mrt_pred <- pk.calc.mrt.md(auctau, aumctau, w$aucinf.pred, tau) - shift
  common <- list(
    subject = w$subject, CMAX = w$cmax, TMAX = w$tmax, CMIN = w$cmin,
    CTROUGH = w$ctrough, CLST = w$clast.obs, TLST = w$tlast,
    AUCLST = w$auclast, AUCALL = w$aucall, AUMCLST = w$aumclast,
    LAMZ = w$lambda.z, LAMZHL = w$half.life, R2 = w$r.squared,
    R2ADJ = w$adj.r.squared, LAMZNPT = w$lambda.z.n.points,
    LAMZLL = w$lambda.z.time.first, LAMZUL = w$lambda.z.time.last,
    LAMZSPN = w$span.ratio, CLSTP = w$clast.pred, AUCIFO = w$aucinf.obs,
    AUCIFP = w$aucinf.pred, AUMCIFO = w$aumcinf.obs,
    AUMCIFP = w$aumcinf.pred, AUCPEO = w$aucpext.obs,
    AUCPEP = w$aucpext.pred, CMAXD = w$cmax.dn, AUCLSTD = w$auclast.dn,
    AUCIFOD = w$aucinf.obs.dn, AUCIFPD = w$aucinf.pred.dn,
    AUCTAU = auctau, AUMCTAU = aumctau, CAVG = cavg,
    # PKNCA's deg.fluc divides by its cav, the area to Tlast over tau: its
    # function is given CAVG instead, and the trough for FLUCPTAU.
    FLUCP = pk.calc.deg.fluc(w$cmax, w$cmin, cavg),
    FLUCPTAU = pk.calc.deg.fluc(w$cmax, w$ctrough, cavg),
    # PKNCA's swing is in percent; its peak-trough ratio less 1 is the
    # swing to the trough (NA for a zero trough).
    SWING = w$swing / 100, SWINGTAU = w$ptr - 1,
    # PKNCA has no accumulation index: the usual one, from its lambda z.
    AILAMZ = 1 / (1 - exp(-w$lambda.z * tau))
  )
  by_route <- if (route == "extravascular") {
    list(TLAG = w$tlag, MRTEVLST = w$mrt.last, MRTEVIFO = mrt_obs,
         MRTEVIFP = mrt_pred, CLFTAU = cltau,
         VZFTAU = pk.calc.vz(cltau, w$lambda.z))
  } else {
    mrt <- stats::setNames(list(w$mrt.iv.last, mrt_obs, mrt_pred),
                           paste0(if (route == "bolus") "MRTIB" else "MRTIC",
                                  c("LST", "IFO", "IFP")))
    c(mrt, list(CLTAU = cltau, VZTAU = pk.calc.vz(cltau, w$lambda.z),
                VSSO = pk.calc.vss(cltau, mrt_obs),
                VSSP = pk.calc.vss(cltau, mrt_pred)))
  }
  c(common, by_route)
}

# ---------------------------------------------------------------------------
# BLQ rules after a single extravascular dose, against PKNCA: lloq 0.5, BLQ
# samples leading (at dose time, and through a lag in three subjects), inner
# (every other subject) and trailing. PKNCA takes a concentration of 0 as
# BLQ and is given the BLQ samples as 0: its "keep" is quenfold's "zero",
# and a number replaces the sample as "lloq" and "half_lloq" do.

lloq <- 0.5
blq_dose <- 100

blq_study <- function(seed = 20270103) {
  set.seed(seed)
  times <- c(0, 0.5, 1, 2, 3, 4, 6, 8, 12, 16, 24, 36)
  rows <- lapply(1:12, function(i) {
    ka <- exp(stats::rnorm(1, log(1), 0.3))
    ke <- exp(stats::rnorm(1, log(0.2), 0.3))
    lag <- if (i %% 4 == 1) 0.6 else 0
    conc <- observe(one_compartment(times, "extravascular", blq_dose, 5, ke,
                                    ka + ke, lag), 0.12)
    # An inner value below the limit in every other subject.
    if (i %% 2 == 0) conc[6] <- lloq / 2
    data.frame(subject = sprintf("s%02d", i), dose = blq_dose, lloq = lloq,
               time = times, conc = conc)
  })
  do.call(rbind, rows)
}

# quenfold's rules, and PKNCA's conc.blq for the same treatment. Dropping a
# leading sample is left out: the conventions differ there (see
# validation/results.md).
blq_cases <- list(
  list(leading = "zero", inner = "drop", trailing = "zero",
       pknca = list(first = "keep", middle = "drop", last = "keep")),
  list(leading = "zero", inner = "zero", trailing = "drop",
       pknca = list(first = "keep", middle = "keep", last = "drop")),
  list(leading = "zero", inner = "half_lloq", trailing = "drop",
       pknca = list(first = "keep", middle = lloq / 2, last = "drop")),
  list(leading = "zero", inner = "lloq", trailing = "zero",
       pknca = list(first = "keep", middle = lloq, last = "keep"))
)

# PKNCA's single-dose parameters by quenfold's code (extravascular).
pknca_single_dose <- c(
  CMAX = "cmax", TMAX = "tmax", TLAG = "tlag", CLST = "clast.obs",
  TLST = "tlast", AUCLST = "auclast", AUCALL = "aucall", AUMCLST = "aumclast",
  LAMZ = "lambda.z", LAMZHL = "half.life", LAMZNPT = "lambda.z.n.points",
  LAMZLL = "lambda.z.time.first", LAMZUL = "lambda.z.time.last",
  R2 = "r.squared", R2ADJ = "adj.r.squared", LAMZSPN = "span.ratio",
  CLSTP = "clast.pred", AUCIFO = "aucinf.obs", AUCIFP = "aucinf.pred",
  AUCPEO = "aucpext.obs", AUCPEP = "aucpext.pred", AUMCIFO = "aumcinf.obs",
  AUMCIFP = "aumcinf.pred", MRTEVLST = "mrt.last", MRTEVIFO = "mrt.obs",
  MRTEVIFP = "mrt.pred", CLFO = "cl.obs", CLFP = "cl.pred", VZFO = "vz.obs",
  VZFP = "vz.pred", CMAXD = "cmax.dn", AUCLSTD = "auclast.dn",
  AUCIFOD = "aucinf.obs.dn", AUCIFPD = "aucinf.pred.dn"
)

pknca_blq <- function(study) {
  zeroed <- study
  zeroed$conc[zeroed$conc < zeroed$lloq] <- 0
  conc <- PKNCAconc(zeroed, conc ~ time | subject)
  dosing <- PKNCAdose(data.frame(subject = unique(study$subject), time = 0,
                                 dose = blq_dose), dose ~ time | subject)
  intervals <- data.frame(start = 0, end = Inf)
  intervals[unname(pknca_single_dose)] <- TRUE
  tables <- lapply(blq_cases, function(case) {
    data <- PKNCAdata(conc, dosing, intervals = intervals,
                      options = list(auc.method = "lin up/log down",
                                     conc.blq = case$pknca))
    wide <- pknca_wide(data, unique(study$subject))
    data.frame(leading = case$leading, inner = case$inner,
               trailing = case$trailing, subject = wide$subject,
               stats::setNames(wide[unname(pknca_single_dose)],
                               names(pknca_single_dose)),
               check.names = FALSE)
  })
  do.call(rbind, tables)
}

# ---------------------------------------------------------------------------
# Urine collections after a single oral dose, against PKNCA: the study of
# validation/urine-study.R (its formula has no random draw). PKNCA is given
# consistent units (urine in mg/L with the volumes in L, so that ae is in
# mg like the dose; plasma in mg/L); its figures are stored in quenfold's
# units: RCAMINT in ug (ae * 1000), RCPCINT in percent (100 * fe), RENALCL
# in L/h. PKNCA computes clr within one concentration object: RENALCL is
# its pk.calc.clr() of its ae and of its plasma auclast over [0, 24], the
# last plasma sample. AE and FE are the amount and percent recovered by
# each collection's end, PKNCA's ae and fe from 0 to the collection's
# midpoint: PKNCA takes into an interval every collection that starts in
# it, so up to the midpoint it holds the collections up to this one (see
# validation/results.md).

source(file.path("validation", "urine-study.R"))

pknca_urine <- function(study) {
  plasma <- study[study$specimen == "PLASMA", ]
  urine <- study[study$specimen == "URINE", ]
  subjects <- unique(study$subject)
  dosing <- PKNCAdose(study[!duplicated(study$subject), c("subject", "dose")],
                      dose ~ 0 | subject)
  urine_conc <- PKNCAconc(
    data.frame(subject = urine$subject, time = urine$time,
               duration = urine$end - urine$time, conc = urine$conc,
               volume = urine$volume / 1000),
    conc ~ time | subject, volume = "volume", duration = "duration")
  urine_long <- function(ends) {
    data <- PKNCAdata(urine_conc, dosing,
                      intervals = data.frame(start = 0, end = ends, ae = TRUE,
                                             fe = TRUE))
    as.data.frame(suppressMessages(suppressWarnings(pk.nca(data))))
  }
  pick <- function(long, code, subject, end) {
    rows <- long[long$PPTESTCD == code, ]
    rows$PPORRES[match(paste(subject, end), paste(rows$subject, rows$end))]
  }
  whole <- urine_long(24)
  plasma_data <- PKNCAdata(
    PKNCAconc(data.frame(subject = plasma$subject, time = plasma$time,
                         conc = plasma$conc / 1000), conc ~ time | subject),
    dosing, intervals = data.frame(start = 0, end = 24, auclast = TRUE),
    options = list(auc.method = "lin up/log down"))
  plasma_long <- as.data.frame(suppressMessages(suppressWarnings(pk.nca(plasma_data))))
  ae <- pick(whole, "ae", subjects, 24)
  auclast <- pick(plasma_long, "auclast", subjects, 24)
  per_subject <- data.frame(
    table = "profile", subject = subjects, end = NA_real_,
    RCAMINT = ae * 1000, RCPCINT = 100 * pick(whole, "fe", subjects, 24),
    # pk.calc.clr() sums its ae: one subject at a time.
    RENALCL = mapply(pk.calc.clr, ae, auclast, USE.NAMES = FALSE),
    AE = NA_real_, FE = NA_real_, stringsAsFactors = FALSE)
  midpoints <- (urine$time + urine$end) / 2
  to_midpoint <- urine_long(unique(midpoints))
  per_collection <- data.frame(
    table = "collection", subject = urine$subject, end = urine$end,
    RCAMINT = NA_real_, RCPCINT = NA_real_, RENALCL = NA_real_,
    AE = 1000 * pick(to_midpoint, "ae", urine$subject, midpoints),
    FE = 100 * pick(to_midpoint, "fe", urine$subject, midpoints),
    stringsAsFactors = FALSE)
  rbind(per_subject, per_collection)
}

# ---------------------------------------------------------------------------

single <- single_dose_study()
write_fixture(single, "single-dose.csv")
write_fixture(noncompart_tables(single), "noncompart.csv")
steady <- steady_state_study()
write_fixture(steady, "steady-state.csv")
write_fixture(pknca_steady_state(steady), "pknca-steady-state.csv")
blq <- blq_study()
write_fixture(blq, "blq.csv")
write_fixture(pknca_blq(blq), "pknca-blq.csv")
write_fixture(pknca_urine(urine_study()), "pknca-urine.csv")
# Which peers made them.
write_fixture(data.frame(
  peer = c("NonCompart", "PKNCA"),
  version = c(as.character(utils::packageVersion("NonCompart")),
              as.character(utils::packageVersion("PKNCA")))
), "peer-versions.csv")
