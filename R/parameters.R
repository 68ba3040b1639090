# The parameter table: the per-profile figures of the compiled pass turned
# into the parameters, every derived one computed once over all profiles,
# with the reasons of the missing ones. `figures` is a reader of the pass's
# columns (column_reader()), which holds only those some parameter reads.
nca_table <- function(figures, dosing, study, settings) {
  record <- study$record
  n <- length(record$sizes)
  # The pass hands its counts back as integers.
  pass <- figures(c(n_obs = "nobs", n_predose = "n_predose", n_blq = "n_blq",
                    n_dropped = "n_dropped", lambda_z_intercept = "lz_intercept",
                    note = "note", cmax_excluded = "cmax_excluded"))
  computed <- explained_parameters(figures, pass, dosing, record, settings)
  pass$n_missing <- study$n_missing
  pass$n_excluded <- study$n_excluded
  pass$note <- joined_reasons(computed$reasons, n)
  params <- in_litres(computed$params, settings$units)
  table <- c(record$keys, record$carry, params, pass[count_columns])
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
# could not be computed. `pass` holds the pass's note and cmax_excluded.
explained_parameters <- function(figures, pass, dosing, record, settings) {
  book <- reason_book()
  # A placebo's dose of 0 makes no clearance: its dose-based values are NA.
  dosed <- dosing
  placebo <- which(dosing$dose == 0)
  if (length(placebo) > 0) dosed$dose[placebo] <- NA
  kind <- dosing_kind(dosing)
  params <- parameter_list(figures, dosed, kind, settings, book)
  applies <- c(applicability(names(params), dosing, kind),
               interval_applicability(settings, record$keys,
                                      length(record$sizes)))
  if (length(applies) > 0L) params <- mask_inapplicable(params, applies)
  masks <- list()
  if (!is.null(dosing$next_dose)) {
    masks <- timeline_masks(params, record, dosing, settings, applies)
    params <- apply_masks(params, masks)
  }
  # Read only by partial windows and by the causes of missing values: most
  # studies never work it out.
  delayedAssign("last_sample", last_sample_times(record))
  warn_vanished_choices(pass$note, record$keys)
  remark_values(params, figures, book)
  if (!is.null(settings$partial)) {
    remark_windows(params, settings$partial, dosing, last_sample, book)
  }
  # The causes are a promise: a study whose values are all there never
  # works them out.
  reasons <- reason_table(params, profile_causes(
    pass$note, pass$cmax_excluded == 1,
    flagged_profiles(record$flags$lz_exclude, record$sizes), dosing,
    record$terminal, last_sample
  ), book, applies, masks)
  list(params = params, reasons = reasons)
}

# The parameters in the order of the table (the registry's): exposure,
# terminal phase, the dosing interval, by route, bolus, dose-normalised,
# partial areas, flags. Columns appear when some profile can have them; rows
# a parameter does not apply to are masked afterwards, by the registry.
parameter_list <- function(figures, dosing, kind, settings, book) {
  # The steady-state formulas need the interval.
  steady <- kind$steady & kind$interval
  layout <- parameter_layout(dosing$routes, any(kind$interval))
  params <- figures(layout$figures)
  params$LAMZMTD <- code_names(params$LAMZMTD, contract()$lambda_z_methods)
  # The groups after these read only these: all join the table at once.
  c(params,
    if (layout$interval) interval_parameters(dosing$tau, params, book),
    if (!is.null(layout$extravascular)) {
      route_parameters(layout$extravascular, dosing, steady, params, book)
    },
    if (!is.null(layout$intravascular)) {
      route_parameters(layout$intravascular, dosing, steady, params, book)
    },
    if (layout$bolus) bolus_parameters(figures, params),
    if (!is.null(dosing$dose)) normalised_parameters(dosing$dose, params),
    if (!is.null(settings$partial)) {
      partial_parameters(settings$partial, figures)
    },
    flag_columns(settings$flags, params))
}

# What makes the parameters of a study of these `routes`, with or without
# a dosing `interval` for some profile: the figures read as they are (by
# code; the exposure, the terminal phase and what was observed over the
# interval), and the route groups derived from them (route_layout(), NULL
# for a group of no route of the study). The last study's is remembered: a
# loop over alike studies lays its table out once.
parameter_layout <- function(routes, interval) {
  remembered("last_layout", list(routes, interval), function() {
    extravascular <- "extravascular" %in% routes
    fields <- registry_fields
    # The registry's parameters of a figure, in its order, but for the
    # bolus's, which join the table with their own group.
    read <- !is.na(fields$figure) &
      (fields$route == "any" | fields$route == "extravascular" & extravascular) &
      (fields$dosing == "any" | fields$dosing == "interval" & interval)
    list(figures = fields$figure[read], interval = interval,
         extravascular = if (extravascular) route_layout("extravascular", routes),
         intravascular = if (any(routes != "extravascular")) {
           route_layout("intravascular", routes)
         },
         bolus = "bolus" %in% routes)
  })
}

# A bolus's concentration at dose time, and the share of AUCinf before its
# first sample.
bolus_parameters <- function(figures, params) {
  back <- figures("aucback")
  list(C0 = figures("c0"), AUCPBEO = back / params$AUCIFO * 100,
       AUCPBEP = back / params$AUCIFP * 100)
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
applicability <- function(codes, dosing, kind = dosing_kind(dosing)) {
  n <- length(dosing$route)
  # A study of one route has each route scope for all of its profiles or
  # for none: one value says it, without a flag per profile.
  route <- if (length(dosing$routes) == 1L) dosing$routes else dosing$route
  if (!held_once(route, kind)) return(scope_masks(codes, route, kind, n))
  # So has a study of one kind of dosing: the codes that apply to none of
  # its profiles are those of the last such study, when its codes, route
  # and kind were these. They share one mask.
  none <- remembered("last_inapplicable", list(codes, route, kind), function() {
    names(scope_masks(codes, route, kind, 1L))
  })
  if (length(none) == 0L) return(list())
  masks <- rep(list(logical(n)), length(none))
  names(masks) <- none
  masks
}

# The masks of applicability(), from each profile's route and kind of
# dosing, or one of each for all.
scope_masks <- function(codes, route, kind, n) {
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
  remembered("last_scopes", codes, function() {
    scope <- registry_scope$of[codes]
    scope[!is.na(scope)]
  })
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
  out <- columns[name]
  # A name the pass did not return reads as NULL, named NA.
  if (anyNA(names(out))) {
    stop("internal: the study pass returns no figure ",
         name[is.na(names(out))][[1L]])
  }
  names(out) <- names(name)
  out
}

# The figures of the parameters that apply to no profile of the study (see
# the registry's route and dosing), and the figures read beside them. Those
# of the last study of one route and one kind of dosing are remembered.
unread_figures <- function(dosing) {
  route <- dosing$route
  kind <- dosing_kind(dosing)
  if (!held_once(route, kind)) return(out_of_scope(route, kind))
  remembered("last_unread", list(route, kind), function() {
    out_of_scope(route, kind)
  })
}

out_of_scope <- function(route, kind) {
  has_route <- c(any = TRUE, extravascular = any(route == "extravascular"),
                 intravascular = any(route != "extravascular"),
                 bolus = any(route == "bolus"), infusion = any(route == "infusion"))
  has_dosing <- c(any = TRUE, single = !all(kind$steady),
                  interval = any(kind$interval), steady = any(kind$steady))
  scopes <- figure_scopes
  scopes$figure[!has_route[scopes$route] | !has_dosing[scopes$dosing]]
}

# Whether one route and one kind of dosing (dosing_kind()) are given for
# the whole study, as single values.
held_once <- function(route, kind) {
  length(route) == 1L && length(kind$interval) == 1L &&
    length(kind$steady) == 1L
}

# The dosing interval, from 0 (the dose) to tau: what the pass observed
# over it is among `params`.
interval_parameters <- function(tau, params, book) {
  cmin <- params$CMIN
  ctau <- params$CTROUGH
  cmax <- params$CMAX
  cavg <- params$AUCTAU / tau
  # Each swing is read against the average and against its own trough.
  swing <- cmax - cmin
  swing_tau <- cmax - ctau
  list(
    CAVG = cavg,
    FLUCP = 100 * ratio(swing, cavg, book, "FLUCP", "CAVG"),
    FLUCPTAU = 100 * ratio(swing_tau, cavg, book, "FLUCPTAU", "CAVG"),
    SWING = ratio(swing, cmin, book, "SWING", "CMIN"),
    SWINGTAU = ratio(swing_tau, ctau, book, "SWINGTAU", "CTROUGH"),
    AILAMZ = 1 / (1 - exp(-params$LAMZ * tau))
  )
}

# The codes of a route group ("extravascular" or "intravascular") in a study
# of `routes`: its mean residence times by suffix, under each route's
# prefix, and its clearances and volumes.
route_layout <- function(group, routes) {
  prefixes <- mrt_prefixes(group, routes)
  suffixes <- c(LST = "LST", IFO = "IFO", IFP = "IFP")
  list(group = group, prefixes = prefixes,
       mrt = lapply(suffixes, function(suffix) paste0(prefixes, suffix)),
       mrt_names = paste0(rep(prefixes, each = length(suffixes)), suffixes),
       clearance = if (group == "extravascular") {
         c("CLFO", "CLFP", "VZFO", "VZFP", "CLFTAU", "VZFTAU")
       } else {
         c("CLO", "CLP", "VZO", "VZP", "CLTAU", "VZTAU")
       })
}

# CDISC codes the mean residence times of an IV bolus (MRTIB*) apart from
# those of an infusion (MRTIC*); the registry masks each to its route.
mrt_prefixes <- function(group, routes) {
  if (group == "extravascular") return("MRTEV")
  c("MRTIB", "MRTIC")[c("bolus", "infusion") %in% routes]
}

# Mean residence times (less half the duration of an infusion), and with a
# dose, clearance and volumes (over F for extravascular data): from AUCinf
# after a single dose, from AUCTAU at steady state. `route` is a
# route_layout().
route_parameters <- function(route, dosing, steady, params, book) {
  mrt <- residence_times(route$mrt, steady, dosing$tau, params, book)
  # Less nothing after an extravascular dose: no copy is made to take 0 off.
  if (route$group != "extravascular") {
    shift <- dosing$duration / 2
    for (k in seq_along(mrt)) mrt[[k]] <- mrt[[k]] - shift
  }
  # The same times under each route's prefix.
  out <- rep(mrt, length(route$prefixes))
  names(out) <- route$mrt_names
  if (is.null(dosing$dose)) return(out)
  c(out, clearance_parameters(route, dosing$dose, steady, params, mrt, book))
}

# The mean residence times to the last sample and to infinity, with the
# reasons of a zero area for each of `codes` (by suffix).
residence_times <- function(codes, steady, tau, params, book) {
  last <- ratio(params$AUMCLST, params$AUCLST, book, codes$LST, "AUCLST")
  if (!any(steady)) {
    return(list(LST = last, IFO = params$AUMCIFO / params$AUCIFO,
                IFP = params$AUMCIFP / params$AUCIFP))
  }
  list(LST = last,
       IFO = steady_residence(params$AUCIFO, params$AUMCIFO, steady, tau,
                              params, book, codes$IFO),
       IFP = steady_residence(params$AUCIFP, params$AUMCIFP, steady, tau,
                              params, book, codes$IFP))
}

# The mean residence time to infinity where some profiles are at steady
# state: from AUCTAU there, with the reason of a zero AUCTAU for each of
# `codes`.
steady_residence <- function(aucinf, aumcinf, steady, tau, params, book,
                             codes) {
  at_steady <- ratio(params$AUMCTAU + tau * (aucinf - params$AUCTAU),
                     params$AUCTAU, book, codes, "AUCTAU")
  if (all(steady)) return(at_steady)
  single <- aumcinf / aucinf
  single[steady] <- at_steady[steady]
  single
}

clearance_parameters <- function(route, dose, steady, params, mrt, book) {
  lamz <- params$LAMZ
  names <- route$clearance
  out <- list()
  if (!all(steady)) {
    out <- list(dose / params$AUCIFO, dose / params$AUCIFP,
                dose / (lamz * params$AUCIFO), dose / (lamz * params$AUCIFP))
    names(out) <- names[1:4]
  }
  # CLTAU serves steady states and the volumes of intravascular doses at
  # steady state.
  if (any(steady)) {
    cltau <- ratio(dose, params$AUCTAU, book, names[5], "AUCTAU")
    at_steady <- list(cltau, ratio(dose, lamz * params$AUCTAU, book, names[6],
                                   "AUCTAU"))
    names(at_steady) <- names[5:6]
    out <- c(out, at_steady)
  }
  if (route$group == "extravascular") return(out)
  vss <- function(mrt, aucinf) {
    out <- mrt * dose / aucinf
    if (any(steady)) out[steady] <- (mrt * cltau)[steady]
    out
  }
  c(out, list(VSSO = vss(mrt$IFO, params$AUCIFO),
              VSSP = vss(mrt$IFP, params$AUCIFP)))
}

normalised_parameters <- function(dose, params) {
  list(CMAXD = params$CMAX / dose, AUCLSTD = params$AUCLST / dose,
       AUCIFOD = params$AUCIFO / dose, AUCIFPD = params$AUCIFP / dose)
}

partial_parameters <- function(partial, figures) {
  windows <- paste0(contract()$partial_figure_prefix, seq_len(nrow(partial)))
  names(windows) <- partial$name
  figures(windows)
}
