# The parameter table: the per-profile figures of the compiled pass turned
# into the parameters, every derived one computed once over all profiles,
# with the reasons of the missing ones. `figures` is a reader of the pass's
# columns (column_reader()), which holds only those some parameter reads.
nca_table <- function(figures, dosing, study, settings) {
  record <- study$record
  n <- length(record$sizes)
  computed <- explained_parameters(figures, dosing, record, settings)
  # The pass hands its counts back as integers.
  counts <- list(n_obs = figures("nobs"),
                 n_missing = study$n_missing,
                 n_predose = figures("n_predose"),
                 n_excluded = study$n_excluded,
                 n_blq = figures("n_blq"),
                 n_dropped = figures("n_dropped"),
                 lambda_z_intercept = figures("lz_intercept"),
                 note = joined_reasons(computed$reasons, n))
  params <- in_litres(computed$params, settings$units)
  table <- c(record$keys, record$carry, params, counts[count_columns])
  if (!is.null(settings$units$preferred)) {
    numeric <- vapply(params, is.numeric, logical(1))
    settings$unit_factors <- preferred_factors(settings$units,
                                               names(params)[numeric])
  }
  settings$columns <- names(table)
  attributes(table) <- list(
    names = names(table), class = c("quenfold_nca", "data.frame"),
    row.names = .set_row_names(n), nca = settings, record = record,
    reasons = computed$reasons
  )
  table
}

# The parameters, NA where they do not apply, and the reasons of those that
# could not be computed.
explained_parameters <- function(figures, dosing, record, settings) {
  book <- reason_book()
  # A placebo's dose of 0 makes no clearance: its dose-based values are NA.
  dosed <- dosing
  placebo <- which(dosing$dose == 0)
  if (length(placebo) > 0) dosed$dose[placebo] <- NA
  params <- parameter_list(figures, dosed, settings, book)
  applies <- c(applicability(names(params), dosing),
               interval_applicability(settings, record$keys,
                                      length(record$sizes)))
  params <- mask_inapplicable(params, applies)
  masks <- timeline_masks(params, record, dosing, settings, applies)
  params <- apply_masks(params, masks)
  # Read only by partial windows and by the causes of missing values: most
  # studies never work it out.
  delayedAssign("last_sample", last_sample_times(record))
  warn_vanished_choices(figures("note"), record$keys)
  remark_values(params, figures, book)
  remark_windows(params, settings$partial, dosing, last_sample, book)
  # The causes are a promise: a study whose values are all there never
  # works them out.
  reasons <- reason_table(params, profile_causes(
    figures("note"), figures("cmax_excluded") == 1,
    flagged_profiles(record$flags$lz_exclude, record$sizes), dosing,
    record$terminal, last_sample
  ), book, applies, masks)
  list(params = params, reasons = reasons)
}

# The parameters in the order of the table: exposure, terminal phase, the
# dosing interval, by route, bolus, dose-normalised, partial areas, flags.
# Columns appear when some profile can have them; rows a parameter does not
# apply to are masked afterwards, by the registry.
parameter_list <- function(figures, dosing, settings, book) {
  routes <- dosing$routes
  kind <- dosing_kind(dosing)
  # The steady-state formulas need the interval.
  steady <- kind$steady & kind$interval
  params <- observed_parameters(figures, routes)
  params <- c(params, terminal_parameters(figures, params))
  if (any(kind$interval)) {
    params <- c(params, interval_parameters(figures, dosing$tau, params, book))
  }
  # The groups after these read only these: all join the table at once.
  groups <- list(params)
  for (group in c("extravascular", "intravascular")) {
    if (any((routes == "extravascular") == (group == "extravascular"))) {
      groups[[length(groups) + 1L]] <- route_parameters(group, dosing, steady,
                                                        params, book)
    }
  }
  if ("bolus" %in% routes) {
    groups[[length(groups) + 1L]] <- list(
      C0 = pass_figure(figures, "C0"),
      AUCPBEO = figures("aucback") / params$AUCIFO * 100,
      AUCPBEP = figures("aucback") / params$AUCIFP * 100
    )
  }
  if (!is.null(dosing$dose)) {
    groups[[length(groups) + 1L]] <- normalised_parameters(dosing$dose, params)
  }
  groups[[length(groups) + 1L]] <- partial_parameters(settings$partial, figures)
  groups[[length(groups) + 1L]] <- flag_columns(settings$flags, params)
  unlist(groups, recursive = FALSE)
}

# Whether a profile has a dosing interval and whether it is at steady state
# (a first dose may have an interval without being at steady state): one
# value for the study or one per profile, as the dosing holds them.
dosing_kind <- function(dosing) {
  list(interval = if (is.null(dosing$tau)) FALSE else !is.na(dosing$tau),
       steady = dosing$steady_state %||% FALSE)
}

# `x` as `n` values, one per profile: itself when it already is.
per_profile <- function(x, n) {
  if (length(x) == n && is.null(attributes(x))) x else rep_len(x, n)
}

# NA where a parameter does not apply: a route or a kind of dosing (not at
# steady state, over an interval, at steady state) other than its own, as
# the registry says.
mask_inapplicable <- function(params, applies) {
  for (code in names(applies)) params[[code]][!applies[[code]]] <- NA
  params
}

# The profiles each parameter among `codes` applies to, one flag per
# profile, for the parameters that do not apply to every profile.
applicability <- function(codes, dosing) {
  n <- length(dosing$route)
  # A study of one route has each route scope for all of its profiles or
  # for none: one value says it, without a flag per profile.
  route <- if (length(dosing$routes) == 1L) dosing$routes else dosing$route
  kind <- dosing_kind(dosing)
  scope <- limited_scopes(codes)
  # One mask per pair of route and dosing that some code has, shared by its
  # parameters; NULL for a pair that holds for every profile.
  pairs <- registry_scope$pairs
  masks <- vector("list", length(pairs$route))
  used <- logical(length(masks))
  used[scope] <- TRUE
  for (k in which(used)) {
    mask <- both_scopes(route_scope(pairs$route[[k]], route),
                        dosing_scope(pairs$dosing[[k]], kind))
    if (!all(mask)) masks[[k]] <- per_profile(mask, n)
  }
  out <- masks[scope]
  names(out) <- names(scope)
  # Every study has a profile, so only an unset mask is empty.
  out[lengths(out) > 0L]
}

# The registry's route and dosing pair of each of `codes` that has one,
# named by code. The codes of the last study are remembered: a loop over
# alike studies has the same columns each time.
limited_scopes <- function(codes) {
  last <- package_state$last_scopes
  if (identical(codes, last$codes)) return(last$scopes)
  scope <- registry_scope$of[codes]
  scopes <- scope[!is.na(scope)]
  package_state$last_scopes <- list(codes = codes, scopes = scopes)
  scopes
}

# Profiles in both scopes; a scope of every profile (a single TRUE) takes
# nothing from the other.
both_scopes <- function(a, b) {
  if (isTRUE(a)) return(b)
  if (isTRUE(b)) return(a)
  a & b
}

# Whether each profile has a registry route scope ("any", "extravascular",
# "intravascular", "bolus", "infusion"), from the profiles' routes.
route_scope <- function(scope, route) {
  switch(scope, any = TRUE, extravascular = route == "extravascular",
         intravascular = route != "extravascular", bolus = route == "bolus",
         infusion = route == "infusion")
}

# Whether each profile has a registry dosing scope ("any", "single",
# "interval", "steady"), from dosing_kind().
dosing_scope <- function(scope, kind) {
  switch(scope, any = TRUE, single = !kind$steady, interval = kind$interval,
         steady = kind$steady)
}

# num / den, NA where the denominator is 0 (never Inf), with that reason
# for each of `codes`.
ratio <- function(num, den, book, codes, what) {
  out <- num / den
  # Most studies have no zero denominator, which one comparison tells.
  zero <- den == 0
  if (!any(zero, na.rm = TRUE)) return(out)
  zero <- !is.na(den) & zero
  for (code in codes) book$explain(code, zero, paste(what, "is 0"))
  out[zero] <- NA
  out
}

# A reader of the pass's columns by name, the pass's own vectors, not
# copies, enclosing nothing else: taken now, so that the caller's frame (and
# what it holds) is not kept for a promise. The pass leaves out the figures
# of a route or dosing interval that no profile has (unread_figures()); a
# name not read is a fault here, never a column of NA. Names given with
# names of their own read a list of those columns, so named.
column_reader <- function(columns) {
  force(columns)
  function(name) {
    if (!is.null(names(name))) return(named_columns(columns, name))
    column <- columns[[name]]
    if (is.null(column)) stop("internal: the study pass returns no figure ", name)
    column
  }
}

named_columns <- function(columns, name) {
  at <- match(name, names(columns))
  if (anyNA(at)) {
    stop("internal: the study pass returns no figure ", name[is.na(at)][[1L]])
  }
  out <- columns[at]
  names(out) <- names(name)
  out
}

# The figures of the parameters that apply to no profile of the study (see
# the registry's route and dosing), and the figures read beside them.
unread_figures <- function(dosing) {
  route <- dosing$route
  kind <- dosing_kind(dosing)
  has_route <- c(any = TRUE, extravascular = any(route == "extravascular"),
                 intravascular = any(route != "extravascular"),
                 bolus = any(route == "bolus"), infusion = any(route == "infusion"))
  has_dosing <- c(any = TRUE, single = !all(kind$steady),
                  interval = any(kind$interval), steady = any(kind$steady))
  scopes <- figure_scopes
  scopes$figure[!has_route[scopes$route] | !has_dosing[scopes$dosing]]
}

# A parameter read as it is from its figure of the pass.
pass_figure <- function(figures, code) {
  figures(registry_fields$figure[[code]])
}

# Parameters read as they are from their figures, as a list by code.
pass_figures <- function(figures, codes) {
  figures(registry_fields$figure[codes])
}

observed_parameters <- function(figures, routes) {
  pass_figures(figures, c("CMAX", "TMAX",
                          if ("extravascular" %in% routes) "TLAG",
                          "CLST", "TLST", "AUCLST", "AUCALL", "AUMCLST"))
}

# The chosen terminal phase and the extrapolations to infinity it allows,
# from the observed (O) or the predicted (P) last concentration.
terminal_parameters <- function(figures, base) {
  fit <- pass_figures(figures, c("LAMZ", "R2", "R2ADJ", "LAMZNPT", "LAMZLL",
                                 "LAMZUL", "LAMZMTD"))
  lamz <- fit$LAMZ
  r2 <- fit$R2
  half_life <- log(2) / lamz
  clst <- base$CLST
  tlst <- base$TLST
  clst_pred <- exp(figures("lz_intercept") - lamz * tlst)
  aucifo <- base$AUCLST + clst / lamz
  aucifp <- base$AUCLST + clst_pred / lamz
  # lamz^2 is made afresh for each: the division then writes into it, where
  # a kept square would cost a further full-length vector.
  aumcifo <- base$AUMCLST + clst * tlst / lamz + clst / lamz^2
  aumcifp <- base$AUMCLST + clst_pred * tlst / lamz + clst_pred / lamz^2
  start <- fit$LAMZLL
  end <- fit$LAMZUL
  list(
    LAMZ = lamz, LAMZHL = half_life, LAMZNPT = fit$LAMZNPT,
    LAMZLL = start, LAMZUL = end, R2 = r2, R2ADJ = fit$R2ADJ,
    CORRXY = -sqrt(r2), LAMZSPN = (end - start) / half_life,
    LAMZMTD = code_names(fit$LAMZMTD, contract()$lambda_z_methods),
    CLSTP = clst_pred, AUCIFO = aucifo, AUCIFP = aucifp,
    AUCPEO = percent_beyond(aucifo, base$AUCLST),
    AUCPEP = percent_beyond(aucifp, base$AUCLST),
    AUMCIFO = aumcifo, AUMCIFP = aumcifp,
    AUMCPEO = percent_beyond(aumcifo, base$AUMCLST),
    AUMCPEP = percent_beyond(aumcifp, base$AUMCLST)
  )
}

percent_beyond <- function(total, observed) (total - observed) / total * 100

# The dosing interval, from 0 (the dose) to tau.
interval_parameters <- function(figures, tau, params, book) {
  observed <- pass_figures(figures, c("AUCTAU", "AUMCTAU", "CMIN", "TMIN",
                                      "CTROUGH"))
  cmin <- observed$CMIN
  ctau <- observed$CTROUGH
  cmax <- params$CMAX
  cavg <- observed$AUCTAU / tau
  # Each swing is read against the average and against its own trough.
  swing <- cmax - cmin
  swing_tau <- cmax - ctau
  c(observed, list(
    CAVG = cavg,
    FLUCP = 100 * ratio(swing, cavg, book, "FLUCP", "CAVG"),
    FLUCPTAU = 100 * ratio(swing_tau, cavg, book, "FLUCPTAU", "CAVG"),
    SWING = ratio(swing, cmin, book, "SWING", "CMIN"),
    SWINGTAU = ratio(swing_tau, ctau, book, "SWINGTAU", "CTROUGH"),
    AILAMZ = 1 / (1 - exp(-params$LAMZ * tau))
  ))
}

# Mean residence times (less half the duration of an infusion), and with a
# dose, clearance and volumes (over F for extravascular data): from AUCinf
# after a single dose, from AUCTAU at steady state.
route_parameters <- function(group, dosing, steady, params, book) {
  tau <- dosing$tau
  # Less nothing after an extravascular dose: no copy is made to take 0 off.
  less_shift <- if (group == "extravascular") identity else {
    shift <- dosing$duration / 2
    function(mrt) mrt - shift
  }
  prefixes <- mrt_prefixes(group, dosing$routes)
  codes <- function(suffix) paste0(prefixes, suffix)
  mrt_inf <- function(aucinf, aumcinf, suffix) {
    if (!any(steady)) return(less_shift(aumcinf / aucinf))
    at_steady <- ratio(params$AUMCTAU + tau * (aucinf - params$AUCTAU),
                       params$AUCTAU, book, codes(suffix), "AUCTAU")
    if (all(steady)) return(less_shift(at_steady))
    single <- aumcinf / aucinf
    single[steady] <- at_steady[steady]
    less_shift(single)
  }
  mrt <- list(
    LST = less_shift(ratio(params$AUMCLST, params$AUCLST, book, codes("LST"),
                           "AUCLST")),
    IFO = mrt_inf(params$AUCIFO, params$AUMCIFO, "IFO"),
    IFP = mrt_inf(params$AUCIFP, params$AUMCIFP, "IFP")
  )
  # The same times under each route's prefix.
  out <- rep(mrt, length(prefixes))
  names(out) <- paste0(rep(prefixes, each = length(mrt)), names(mrt))
  if (is.null(dosing$dose)) return(out)
  c(out, clearance_parameters(group, dosing$dose, steady, params, mrt, book))
}

# CDISC codes the mean residence times of an IV bolus (MRTIB*) apart from
# those of an infusion (MRTIC*); the registry masks each to its route.
mrt_prefixes <- function(group, routes) {
  if (group == "extravascular") return("MRTEV")
  c(bolus = "MRTIB", infusion = "MRTIC")[c("bolus", "infusion") %in% routes]
}

clearance_parameters <- function(group, dose, steady, params, mrt, book) {
  lamz <- params$LAMZ
  names <- if (group == "extravascular") {
    c("CLFO", "CLFP", "VZFO", "VZFP", "CLFTAU", "VZFTAU")
  } else {
    c("CLO", "CLP", "VZO", "VZP", "CLTAU", "VZTAU")
  }
  out <- list()
  if (!all(steady)) {
    out <- list(dose / params$AUCIFO, dose / params$AUCIFP,
                dose / (lamz * params$AUCIFO), dose / (lamz * params$AUCIFP))
    names(out) <- names[1:4]
  }
  # CLTAU serves steady states and the volumes of intravascular doses;
  # without a dosing interval no profile is at steady state.
  if (!any(steady) && group == "extravascular") return(out)
  cltau <- if (!is.null(params$AUCTAU)) {
    ratio(dose, params$AUCTAU, book, names[5], "AUCTAU")
  }
  if (any(steady)) {
    out <- c(out, stats::setNames(list(
      cltau, ratio(dose, lamz * params$AUCTAU, book, names[6], "AUCTAU")
    ), names[5:6]))
  }
  if (group == "intravascular") {
    vss <- function(mrt, aucinf) {
      out <- mrt * dose / aucinf
      if (any(steady)) out[steady] <- (mrt * cltau)[steady]
      out
    }
    out <- c(out, list(VSSO = vss(mrt$IFO, params$AUCIFO),
                       VSSP = vss(mrt$IFP, params$AUCIFP)))
  }
  out
}

normalised_parameters <- function(dose, params) {
  list(CMAXD = params$CMAX / dose, AUCLSTD = params$AUCLST / dose,
       AUCIFOD = params$AUCIFO / dose, AUCIFPD = params$AUCIFP / dose)
}

partial_parameters <- function(partial, figures) {
  if (is.null(partial)) return(list())
  prefix <- contract()$partial_figure_prefix
  areas <- lapply(seq_len(nrow(partial)), function(j) {
    figures(paste0(prefix, j))
  })
  stats::setNames(areas, partial$name)
}
