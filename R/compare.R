#' Ratios between the profiles of each subject
#'
#' Divides a parameter of one profile, the test, by the same parameter of
#' another profile of the same subject, the reference: treatments
#' (relative bioavailability, a food effect, an interaction), the last dose
#' over the first (accumulation), a metabolite over its parent drug, or any
#' other column whose values tell the two profiles apart.
#'
#' @section Pairs:
#' The profiles of a pair differ in `compare` and agree in the keys of the
#' result other than `compare` and `across`, the pairing keys (the subject,
#' the analyte, `dose_number`, ...). The keys in `across` may differ
#' between test and reference: by default, those that each subject's test
#' profiles share one value of, and its reference profiles another (a
#' crossover's `PERIOD` when treatments are compared), so that a
#' crossover pairs each subject's test with its reference without being
#' told. A pairing with two test or two reference profiles (the two
#' reference periods of a replicate design) is refused, naming its keys:
#' name a key in `across` only where one profile stands on each side.
#'
#' `test` and `reference` are values of `compare`; for a key, `"first"` and
#' `"last"` are the smallest and the largest value of each pairing: with
#' `compare = "dose_number"`, `test = "last"` is each subject's last dose,
#' its fourth where it missed one. A subject with only a test or a
#' reference profile keeps its row, with `NA` ratios and the reason.
#'
#' @section Ratios:
#' Each ratio is test / reference of one parameter. With `per_dose = TRUE`
#' both values are divided by their profile's dose first (a dose-normalised
#' ratio, for profiles dosed differently). Naming an area `FREL` or `FABS`
#' in `parameters` reports the relative or absolute bioavailability, always
#' per dose: F = (AUC_test / dose_test) / (AUC_reference / dose_reference),
#' with an intravenous reference for FABS. `molecular_weight` turns a ratio
#' of mass concentrations into a molar one: ratio x MW_reference / MW_test,
#' a metabolite-to-parent ratio times MW_parent / MW_metabolite.
#'
#' Ratios are named by their CDISC code where the controlled terminology
#' has one: the accumulation ratios (`compare = "dose_number"`, or
#' `accumulation = TRUE`) `r comparison_codes_text("accumulation")`; the other
#' ratios `r comparison_codes_text("ratio")`; and FREL and FABS. A partial
#' area keeps its window (`ARAUCINT_0_12`). CT has no code of its own for
#' a metabolite-to-parent ratio: it is a ratio as any other. A ratio
#' without a code is named plainly: `LAMZHL_ratio`,
#' `AUCTAU_per_dose_ratio`, `CLST_accumulation_ratio`. A ratio has no unit:
#' the units of the values (and their preferred units) cancel.
#'
#' A ratio is `NA` when a profile of its pair is missing, when the test or
#' reference value is (the note gives the profile's own reason, as in
#' "AUCIFO of the reference: fewer than 3 points after Cmax"), when a dose
#' it is normalised by is missing or 0, and when the reference value is 0.
#' A test value of 0 gives a ratio of 0.
#'
#' @param fit A result of [nca()].
#' @param compare The name of the column whose values tell test from
#'   reference: a key (`"dose_number"`, `"ANALYTE"`, `"PERIOD"`), a column
#'   carried beside them (`"TREATMENT"`) or one added to the result.
#' @param test,reference Values of `compare`, or for a key `"first"` or
#'   `"last"` (see "Pairs").
#' @param parameters `NULL`, or the codes of the parameters to divide, as
#'   the result names them (`"CMAX"`, `"AUCIFO"`, `"AUCINT_0_12"`). A name
#'   names the ratio: `c(FREL = "AUCIFO")` for a bioavailability, any other
#'   name for a column of that name. By default AUCTAU and CMAX for an
#'   accumulation, else CMAX, AUCLST, AUCIFO and AUCTAU, each where the
#'   result has a value of it.
#' @param per_dose If `TRUE`, ratios of the values divided by each
#'   profile's dose.
#' @param molecular_weight `NULL`, or the molecular weights of the test and
#'   reference, named by their values of `compare`, as in `c(PARENT =
#'   300.4, METABOLITE = 316.4)`; refused for concentrations in molar units.
#' @param across `NULL` to find them, or the keys whose values may differ
#'   between the profiles of a pair (`character(0)` for none).
#' @param subject `NULL` for the first key of the result, or the key that
#'   holds the subjects.
#' @param accumulation `NULL` (`TRUE` for `compare = "dose_number"`), or
#'   whether the ratios are accumulation ratios, which CDISC names apart.
#' @return A data frame of class `quenfold_comparison`, one row per pair:
#'   the pairing keys, `<compare>_test` and `<compare>_reference` (and the
#'   same for each key of `across`) with the values of the two profiles, the
#'   columns of the result carried beside the keys whose values agree
#'   within every pair (`TREATMENT` of a metabolite-to-parent ratio), one
#'   column per ratio and `note`, the reasons of the missing ratios.
#'   [summary()][summary.quenfold_comparison] gives the geometric mean
#'   ratios and their confidence intervals.
#' @seealso [nca()], [summary.quenfold_comparison()].
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"), carry = "TREATMENT",
#'            units = nca_units(time = "h", conc = "ng/mL", dose = "mg"))
#'
#' # Test over reference after the first dose: the periods differ.
#' first <- fit[fit$dose_number == 1, ]
#' relative <- compare_profiles(first, "TREATMENT", test = "T", reference = "R",
#'                              parameters = c("CMAX", "AUCTAU"))
#' relative
#' summary(relative)
#'
#' # Accumulation: each subject's last dose over its first.
#' accumulation <- compare_profiles(fit, "dose_number", test = "last",
#'                                  reference = "first")
#' summary(accumulation, by = "TREATMENT", pool = "PERIOD")
#'
#' # Metabolite to parent, in moles.
#' compare_profiles(first, "ANALYTE", test = "METABOLITE", reference = "PARENT",
#'                  parameters = c("CMAX", "AUCLST"),
#'                  molecular_weight = c(PARENT = 300.4, METABOLITE = 316.4))
#' @export
compare_profiles <- function(fit, compare, test, reference, parameters = NULL,
                             per_dose = FALSE, molecular_weight = NULL,
                             across = NULL, subject = NULL,
                             accumulation = NULL) {
  fit <- check_class(fit, "quenfold_nca", "fit", "nca()")
  if (nrow(fit) == 0) abort_arg("`fit` has no profiles to compare.")
  info <- attr(fit, "nca")
  keys <- info$by
  compare <- check_compare(fit, compare, keys)
  subject <- check_compare_subject(subject, keys, compare)
  per_dose <- check_flag(per_dose, "per_dose")
  accumulation <- check_flag(accumulation %||% identical(compare, "dose_number"),
                             "accumulation")
  values <- unclass(fit)[[compare]]
  sides <- list(test = check_compared_side(test, "test", values, compare, keys),
                reference = check_compared_side(reference, "reference", values, compare,
                                       keys))
  if (identical(sides$test, sides$reference)) {
    abort_arg("`test` and `reference` are both %s: compare two profiles.",
              describe_compared_side(sides$test))
  }
  across <- check_compare_across(across, keys, compare, subject) %||%
    keys_tied_to_compare(fit, keys, compare, subject, sides)
  pairing <- setdiff(keys, c(compare, across))
  pairs <- pair_compared_profiles(fit, compare, pairing, sides)
  check_some_compared_pair(fit, pairs, compare, pairing, sides)
  requests <- check_compared_parameters(fit, parameters, per_dose, accumulation,
                                     pairs)
  molar <- molar_ratio_factor(molecular_weight, sides, compare, info$units)
  dose <- if (any(requests$computed)) compared_doses(fit, requests)
  found <- compared_ratio_values(fit, pairs, requests, dose, molar, sides, compare)
  out <- comparison_table(fit, pairs, pairing, c(compare, across), found,
                          requests, info)
  structure(out, comparison = list(
    compare = compare, test = sides$test, reference = sides$reference,
    subject = subject, pairing = pairing, across = across,
    ratios = requests, per_dose = per_dose, molecular_weight = molecular_weight,
    accumulation = accumulation
  ))
}

check_compare <- function(fit, compare, keys) {
  compare <- check_string(compare, "compare")
  if (!compare %in% names(fit)) {
    abort_arg("`compare`: the result has no column \"%s\".", compare)
  }
  measured <- c(parameter_columns(fit), result_columns())
  if (compare %in% measured) {
    abort_arg(paste("`compare` \"%s\" is a column of results, not one that",
                    "tells profiles apart (a key such as \"%s\", or a",
                    "treatment column)."), compare, keys[[length(keys)]])
  }
  compare
}

check_compare_subject <- function(subject, keys, compare) {
  others <- setdiff(keys, compare)
  if (is.null(subject)) {
    if (length(others) == 0) {
      abort_arg(paste("`compare` \"%s\" is the only key of the result: no",
                      "subject has two profiles to compare."), compare)
    }
    if (identical(keys[[1]], compare)) {
      abort_arg(paste("`compare` \"%s\" is the first key, which holds the",
                      "subjects; name the subject key in `subject`."), compare)
    }
    return(keys[[1]])
  }
  subject <- check_string(subject, "subject")
  if (!subject %in% others) {
    abort_arg("`subject` must name a key of the result other than `compare` (%s).",
              paste(others, collapse = ", "))
  }
  subject
}

# A side is a value of `compare`, or a position ("first", "last") within
# each pairing of a key's values.
check_compared_side <- function(x, arg, values, compare, keys) {
  if (!is.atomic(x) || length(x) != 1 || is.na(x) || is.object(x) &&
      !is.factor(x)) {
    abort_arg("`%s` must be a single value of `%s`, or \"first\" or \"last\".",
              arg, compare)
  }
  text <- as.character(x)
  held <- unique(as.character(values))
  if (text %in% held) return(list(value = text))
  if (text %in% c("first", "last")) {
    if (!compare %in% keys) {
      abort_arg(paste("`%s` = \"%s\" needs `compare` to be a key of the",
                      "result (%s), whose values are ordered within each",
                      "pairing; \"%s\" is not."), arg, text,
                paste(keys, collapse = ", "), compare)
    }
    return(list(position = text))
  }
  shown <- sort(utils::head(held[!is.na(held)], 6))
  abort_arg("`%s`: no profile has %s = %s (it holds %s%s).", arg, compare,
            text, paste(shown, collapse = ", "),
            if (length(held) > 6) ", ..." else "")
}

describe_compared_side <- function(side) {
  if (is.null(side$value)) sprintf("the %s", side$position) else
    sprintf("\"%s\"", side$value)
}

check_compare_across <- function(across, keys, compare, subject) {
  if (is.null(across)) return(NULL)
  allowed <- setdiff(keys, c(compare, subject))
  if (!is.character(across) || anyNA(across) || !all(across %in% allowed)) {
    abort_arg(paste("`across` must name keys of the result other than",
                    "`compare` and `subject`%s."),
              if (length(allowed) > 0) sprintf(" (%s)", paste(allowed, collapse = ", "))
              else ": it has none")
  }
  unique(across)
}

# The keys that differ with `compare`: each subject's test profiles share
# one value of it and its reference profiles one, and they differ in some
# subject. A position needs the pairings first, so it finds none.
keys_tied_to_compare <- function(fit, keys, compare, subject, sides) {
  if (is.null(sides$test$value) || is.null(sides$reference$value)) {
    return(character(0))
  }
  values <- as.character(unclass(fit)[[compare]])
  test <- which(values == sides$test$value)
  reference <- which(values == sides$reference$value)
  who <- as.character(unclass(fit)[[subject]])
  candidates <- setdiff(keys, c(compare, subject))
  candidates[vapply(candidates, function(key) {
    k <- as.character(unclass(fit)[[key]])
    one <- function(rows) {
      pairs <- !duplicated(paste(who[rows], k[rows], sep = "\r"))
      anyDuplicated(who[rows][pairs]) == 0
    }
    if (!one(test) || !one(reference)) return(FALSE)
    first <- function(rows) {
      rows <- rows[!duplicated(who[rows])]
      stats::setNames(k[rows], who[rows])
    }
    t <- first(test)
    r <- first(reference)
    both <- intersect(names(t), names(r))
    any(t[both] != r[both], na.rm = TRUE)
  }, logical(1))]
}

# The test and reference row of each pairing of the result (NA where the
# pairing has none), in the order of the pairing keys.
pair_compared_profiles <- function(fit, compare, pairing, sides) {
  n <- nrow(fit)
  keys <- unclass(fit)[pairing]
  group <- match_keys(keys, keys, pairing, n)
  values <- unclass(fit)[[compare]]
  order_values <- xtfrm(values)
  rows_of <- function(side) {
    if (!is.null(side$value)) return(which(as.character(values) == side$value))
    extreme <- if (side$position == "first") min else max
    pick <- function(v) if (all(is.na(v))) NA else extreme(v, na.rm = TRUE)
    target <- stats::ave(order_values, group, FUN = pick)
    which(order_values == target)
  }
  test <- rows_of(sides$test)
  reference <- rows_of(sides$reference)
  check_one_profile_each_side(fit, test, group, compare, pairing, "test")
  check_one_profile_each_side(fit, reference, group, compare, pairing, "reference")
  groups <- unique(group[c(test, reference)])
  firsts <- groups[do.call(order, c(unname(lapply(keys, `[`, groups)),
                                    list(na.last = TRUE)))]
  list(first = firsts,
       test = test[match(firsts, group[test])],
       reference = reference[match(firsts, group[reference])])
}

check_some_compared_pair <- function(fit, pairs, compare, pairing, sides) {
  both <- !is.na(pairs$test) & !is.na(pairs$reference) &
    pairs$test != pairs$reference
  if (any(both)) return(invisible())
  abort_arg(paste("No pairing of %s has both a test (%s) and a reference (%s)",
                  "profile: name in `across` the keys in which a subject's",
                  "test and reference profiles differ."),
            paste(pairing, collapse = ", "), compared_side_text(sides$test, compare),
            compared_side_text(sides$reference, compare))
}

compared_side_text <- function(side, compare) {
  sprintf("%s = %s", compare, side$value %||% side$position)
}

check_one_profile_each_side <- function(fit, rows, group, compare, pairing, side) {
  twice <- rows[duplicated(group[rows])]
  if (length(twice) == 0) return(invisible())
  same <- rows[group[rows] == group[twice[[1]]]]
  keys <- attr(fit, "nca")$by
  differ <- keys[vapply(keys, function(key) {
    length(unique(unclass(fit)[[key]][same])) > 1
  }, logical(1))]
  shown <- vapply(same, function(row) {
    describe_profile(unclass(fit)[c(compare, differ)], row)
  }, "")
  abort_arg(paste("%s has %d %s profiles (%s): pair them by a key that tells",
                  "them apart, or keep one."),
            describe_profile(unclass(fit)[pairing], same[[1]]), length(same),
            side, paste(unique(shown), collapse = "; "))
}

# The parameters to divide: the column each reads, whether its values are
# per dose and whether they are divided by the dose here, the ratio's
# column name, label and terminology.
check_compared_parameters <- function(fit, parameters, per_dose, accumulation,
                                   pairs) {
  available <- parameter_columns(fit)
  if (is.null(parameters)) {
    usual <- if (accumulation) c("AUCTAU", "CMAX") else
      c("CMAX", "AUCLST", "AUCIFO", "AUCTAU")
    rows <- c(pairs$test, pairs$reference)
    rows <- rows[!is.na(rows)]
    parameters <- usual[usual %in% available]
    parameters <- parameters[vapply(parameters, function(code) {
      any(!is.na(unclass(fit)[[code]][rows]))
    }, logical(1))]
    if (length(parameters) == 0) {
      abort_arg("The profiles compared have no value of %s: name `parameters`.",
                join_and(usual))
    }
  }
  if (!is.character(parameters) || length(parameters) == 0 ||
      anyNA(parameters)) {
    abort_arg("`parameters` must be a character vector of parameter codes.")
  }
  unknown <- setdiff(parameters, available)
  if (length(unknown) > 0) {
    abort_arg("`parameters`: the result has no parameter %s.", unknown[[1]])
  }
  given <- names(parameters) %||% rep("", length(parameters))
  given[is.na(given)] <- ""
  rows <- lapply(seq_along(parameters), function(i) {
    compared_ratio_request(parameters[[i]], given[[i]], per_dose, accumulation)
  })
  table <- do.call(rbind, rows)
  twice <- table$name[duplicated(table$name)]
  if (length(twice) > 0) {
    abort_arg("`parameters` gives the ratio %s twice.", twice[[1]])
  }
  table
}

# The code of the parameter that `code` is per dose of ("CMAX" for
# "CMAXD"), NA for a parameter that is not.
per_dose_of <- function(code) {
  kind <- parameter_field(code, "unit")
  stem <- sub("D$", "", code)
  if (grepl("_per_dose$", kind) && stem %in% parameter_registry$code) stem else
    NA_character_
}

compared_ratio_request <- function(code, name, per_dose, accumulation) {
  base <- per_dose_of(code)
  normalised <- !is.na(base)
  if (!normalised) base <- code
  if (normalised && per_dose) {
    abort_arg(paste("`parameters`: %s is already per dose; give %s with",
                    "`per_dose = TRUE`, or %s without it."), code, base, code)
  }
  if (per_dose && !parameter_field(code, "unit") %in% c("conc", "auc", "aumc")) {
    abort_arg(paste("`per_dose`: %s does not grow with the dose; only",
                    "concentrations and areas are divided by it."), code)
  }
  kind <- if (accumulation) "accumulation" else "ratio"
  named <- match(name, ratio_registry$code)
  if (nzchar(name) && !is.na(named)) {
    if (ratio_registry$kind[[named]] != "bioavailability") {
      abort_arg(paste("`parameters`: %s is the code of the %s; name a ratio",
                      "by its own code, or leave it unnamed."), name,
                ratio_registry$label[[named]])
    }
    if (accumulation) {
      abort_arg("`parameters`: %s compares treatments, not the doses of an accumulation.",
                name)
    }
    if (parameter_field(base, "unit") != "auc") {
      abort_arg("`parameters`: %s is a ratio of areas, not of %s.", name, code)
    }
    kind <- "bioavailability"
  }
  computed <- !normalised && (per_dose || kind == "bioavailability")
  stem <- if (is_partial(base)) partial_code_prefix else base
  stem <- sub("_$", "", stem)
  hit <- which(ratio_registry$kind == kind & ratio_registry$parameter == stem &
                 ratio_registry$per_dose == (normalised || computed))
  window <- if (is_partial(base)) substring(base, nchar(stem) + 1) else ""
  if (kind == "bioavailability") {
    hit <- named
    window <- ""
  }
  if (length(hit) == 1) {
    ratio <- paste0(ratio_registry$code[[hit]], window)
    label <- ratio_registry$label[[hit]]
    if (nzchar(window)) {
      label <- sub("T1 to T2", partial_bounds(base, " to "), label, fixed = TRUE)
    }
    terminology <- "CT"
  } else {
    ratio <- paste0(code, if (computed) "_per_dose",
                    if (accumulation) "_accumulation", "_ratio")
    label <- paste0(if (accumulation) "Accumulation ratio of " else "Ratio of ",
                    parameter_label(code), if (computed) " per dose")
    terminology <- "sponsor"
  }
  # A ratio renamed is no longer under its CT code.
  if (nzchar(name) && name != ratio) {
    terminology <- "sponsor"
    ratio <- name
  }
  data.frame(name = ratio, parameter = code, computed = computed, kind = kind,
             label = label, terminology = terminology, stringsAsFactors = FALSE)
}

# The codes of a kind of ratio for the documentation: "ARAUC (AUCTAU),
# ARCMAX (CMAX), ...; per dose ARAUCD (AUCTAU), ...".
comparison_codes_text <- function(kind) {
  table <- ratio_registry[ratio_registry$kind == kind, ]
  list_of <- function(rows) {
    paste0(table$code[rows], " (", table$parameter[rows], ")", collapse = ", ")
  }
  paste0(list_of(!table$per_dose), "; per dose ", list_of(table$per_dose))
}

# The factor that makes a ratio of mass concentrations molar.
molar_ratio_factor <- function(molecular_weight, sides, compare, units) {
  if (is.null(molecular_weight)) return(1)
  wanted <- c(sides$test$value, sides$reference$value)
  if (length(wanted) < 2) {
    abort_arg(paste("`molecular_weight` needs `test` and `reference` to be",
                    "values of `%s`, which name the weights."), compare)
  }
  example <- sprintf("c(%s = 300.4, %s = 316.4)", wanted[[2]], wanted[[1]])
  if (!is_plain_number(molecular_weight) || is.logical(molecular_weight) ||
      is.null(names(molecular_weight)) || !all(wanted %in% names(molecular_weight))) {
    abort_arg(paste("`molecular_weight` must give the weights of %s = %s and",
                    "%s by name, as in %s."),
              compare, wanted[[1]], wanted[[2]], example)
  }
  weights <- molecular_weight[wanted]
  if (anyNA(weights) || any(!is.finite(weights)) || any(weights <= 0)) {
    abort_arg("`molecular_weight` of %s = %s must be a positive number.",
              compare, wanted[!is.finite(weights) | is.na(weights) | weights <= 0][[1]])
  }
  conc <- units$conc
  if (!is.null(conc)) {
    amount <- unit_power(strsplit(conc, "/", fixed = TRUE)[[1]][[1]])
    if (!is.null(amount) && amount$family == "amount") {
      abort_arg(paste("`molecular_weight`: concentrations are in %s already,",
                      "so their ratios are molar without it."), conc)
    }
  }
  unname(weights[[2]] / weights[[1]])
}

compared_doses <- function(fit, requests) {
  dose <- record_dosing(attr(fit, "record"), row_profiles(fit))$dose
  if (is.null(dose)) {
    first <- requests[requests$computed, ][1, ]
    abort_arg("%s needs each profile's dose, and `fit` was computed without `dose`.",
              first$name)
  }
  dose
}

# Each ratio of each pair, and why one is missing, in a long table of
# reasons in pair order: `ratio` NA for a reason of the whole pair,
# `parameter` and `side` for a value missing (`kind` "missing", with the
# profile's own reason as `cause`) or a reference value of 0 ("zero").
compared_ratio_values <- function(fit, pairs, requests, dose, factor, sides, compare) {
  profile_reasons <- fit_reasons(fit, unique(requests$parameter))
  keep <- !profile_reasons$remark
  reason_of <- function(rows, code) {
    at <- match(paste(rows, code), paste(profile_reasons$row[keep],
                                         profile_reasons$parameter[keep]))
    text <- profile_reasons$reason[keep][at]
    text[is.na(text)] <- "not computed"
    text
  }
  book <- list()
  note <- function(pair, cause, kind = "pair", ratio = NA_character_,
                   parameter = NA_character_, side = NA_character_) {
    if (length(pair) == 0) return(invisible())
    book[[length(book) + 1L]] <<- data.frame(
      pair = pair, ratio = ratio, parameter = parameter, side = side,
      kind = kind, cause = cause, stringsAsFactors = FALSE)
  }
  single <- !is.na(pairs$test) & !is.na(pairs$reference) &
    pairs$test == pairs$reference
  lacking <- function(side, label) {
    sprintf("no %s profile (%s)", label, compared_side_text(side, compare))
  }
  note(which(is.na(pairs$test)), lacking(sides$test, "test"))
  note(which(is.na(pairs$reference)), lacking(sides$reference, "reference"))
  note(which(single), sprintf("only one profile to compare (%s = %s)", compare,
                              as.character(unclass(fit)[[compare]][pairs$test[single]])))
  paired <- !is.na(pairs$test) & !is.na(pairs$reference) & !single
  values <- lapply(seq_len(nrow(requests)), function(i) {
    request <- requests[i, ]
    column <- unclass(fit)[[request$parameter]]
    side <- function(rows, label) {
      v <- column[rows]
      open <- paired & is.na(v)
      note(which(open), reason_of(rows[open], request$parameter), "missing",
           request$name, request$parameter, label)
      if (request$computed) {
        d <- dose[rows]
        undosed <- paired & !open & (is.na(d) | d == 0)
        note(which(undosed), ifelse(is.na(d[undosed]),
                                    sprintf("no dose of the %s", label),
                                    sprintf("the dose of the %s is 0", label)),
             ratio = request$name)
        v <- v / ifelse(is.na(d) | d == 0, NA_real_, d)
      }
      v
    }
    t <- side(pairs$test, "test")
    r <- side(pairs$reference, "reference")
    zero <- paired & !is.na(r) & r == 0
    note(which(zero), "0", "zero", request$name, request$parameter, "reference")
    ratio <- t / ifelse(zero, NA_real_, r) * factor
    ratio[!paired] <- NA_real_
    ratio
  })
  names(values) <- requests$name
  reasons <- do.call(rbind, c(book, list(data.frame(
    pair = integer(0), ratio = character(0), parameter = character(0),
    side = character(0), kind = character(0), cause = character(0),
    stringsAsFactors = FALSE))))
  reasons <- reasons[order(reasons$pair), , drop = FALSE]
  rownames(reasons) <- NULL
  list(values = values, reasons = reasons)
}

# The note of each pair with reasons, in pair order. Pairs whose reasons are
# the same share their note, which is composed once: a study of many
# pairs has few kinds of note.
comparison_notes <- function(reasons) {
  entry <- paste(reasons$kind, reasons$parameter, reasons$side, reasons$cause,
                 sep = "\r")
  rows <- split(seq_along(entry), reasons$pair)
  signature <- vapply(rows, function(r) paste(entry[r], collapse = "\n"), "")
  kinds <- unique(signature)
  notes <- vapply(rows[match(kinds, signature)], function(r) {
    comparison_note(reasons[r, , drop = FALSE])
  }, "")
  unname(notes[match(signature, kinds)])
}

# The note of one pair from its reasons: a cause shared by several values
# is said once ("AUCLST and CMAX of the test and the reference: only
# troughs were sampled in this dose interval").
comparison_note <- function(reasons) {
  texts <- character(0)
  for (cause in unique(reasons$cause)) {
    same <- reasons[reasons$cause == cause, , drop = FALSE]
    whole <- same$kind == "pair"
    if (any(whole)) texts <- c(texts, cause)
    same <- same[!whole, , drop = FALSE]
    if (nrow(same) == 0) next
    by_side <- lapply(split(same$parameter, factor(same$side, unique(same$side))),
                      unique)
    sides <- names(by_side)
    if (length(by_side) == 2 && setequal(by_side[[1]], by_side[[2]])) {
      by_side <- stats::setNames(by_side[1], paste(sides, collapse = " and the "))
    }
    for (s in names(by_side)) {
      codes <- join_and(by_side[[s]])
      texts <- c(texts, if (same$kind[[1]] == "zero") {
        sprintf("%s of the %s %s 0", codes, s,
                if (length(by_side[[s]]) > 1) "are" else "is")
      } else sprintf("%s of the %s: %s", codes, s, cause))
    }
  }
  paste(texts, collapse = "; ")
}

# The table of pairs: keys, the values that tell each side, the columns
# that agree within every pair, the ratios and the notes.
comparison_table <- function(fit, pairs, pairing, sided, found, requests,
                             info) {
  first <- ifelse(is.na(pairs$test), pairs$reference, pairs$test)
  columns <- unclass(fit)
  out <- lapply(columns[pairing], `[`, first)
  for (key in sided) {
    out[[paste0(key, "_test")]] <- columns[[key]][pairs$test]
    out[[paste0(key, "_reference")]] <- columns[[key]][pairs$reference]
  }
  beside <- setdiff(c(info$carry, setdiff(names(fit), info$columns)),
                    c(sided, pairing))
  for (column in beside) {
    t <- columns[[column]][pairs$test]
    r <- columns[[column]][pairs$reference]
    agree <- is.na(t) | is.na(r) | as.character(t) == as.character(r)
    if (all(agree %in% TRUE)) out[[column]] <- columns[[column]][first]
  }
  clash <- intersect(c(requests$name, "note"), names(out))
  if (length(clash) > 0) {
    abort_arg(paste("The comparison would have two columns named \"%s\";",
                    "rename the column of the result first."), clash[[1]])
  }
  out[requests$name] <- found$values
  reasons <- found$reasons
  out$note <- rep(NA_character_, length(first))
  out$note[unique(reasons$pair)] <- comparison_notes(reasons)
  structure(out, class = c("quenfold_comparison", "data.frame"),
            row.names = .set_row_names(length(first)))
}

# Rows and columns may be selected; without its pairing keys a comparison
# is a plain data frame.
#' @export
`[.quenfold_comparison` <- function(x, ...) {
  out <- NextMethod()
  if (!is.data.frame(out)) return(out)
  info <- attr(x, "comparison")
  if (!all(info$pairing %in% names(out))) {
    attr(out, "comparison") <- NULL
    class(out) <- "data.frame"
    return(out)
  }
  attr(out, "comparison") <- info
  class(out) <- class(x)
  out
}

#' @rdname compare_profiles
#' @param x A result of `compare_profiles()`.
#' @param digits Significant digits of the ratios shown.
#' @param n Most pairs to print.
#' @param ... Unused.
#' @export
print.quenfold_comparison <- function(x, digits = 4, n = 10, ...) {
  n <- check_whole(n, "n", min = 0, max = Inf)
  digits <- check_whole(digits, "digits", min = 1, max = 15)
  info <- attr(x, "comparison")
  ratios <- info$ratios[info$ratios$name %in% names(x), ]
  cat(comparison_title(info), "\n", sep = "")
  sides <- paste0(info$compare, c("_test", "_reference"))
  changing <- sides[vapply(sides, function(s) {
    s %in% names(x) && length(unique(x[[s]][!is.na(x[[s]])])) > 1
  }, logical(1))]
  shown <- c(intersect(info$pairing, names(x)), changing, ratios$name)
  rows <- seq_len(min(n, nrow(x)))
  table <- lapply(stats::setNames(nm = shown), function(name) {
    v <- x[[name]][rows]
    if (!name %in% ratios$name) return(as.character(v))
    shown <- format_significant(v, digits)
    ifelse(is.na(shown), "NA", shown)
  })
  print(as.data.frame(table, check.names = FALSE), row.names = FALSE,
        right = TRUE)
  if (nrow(x) > n) cat(sprintf("... and %d more pairs\n", nrow(x) - n))
  cat(strwrap(paste0(ratios$name, ": ", ratios$label, collapse = "; "),
              prefix = "  "), sep = "\n")
  print_comparison_missing(x, ratios$name)
  invisible(x)
}

# How many ratios are missing, and the most frequent notes of the pairs.
print_comparison_missing <- function(x, names) {
  missing <- vapply(names, function(r) sum(is.na(x[[r]])), numeric(1))
  if (!any(missing > 0)) return(invisible())
  cat(sprintf("  missing: %s\n",
              paste(names[missing > 0], missing[missing > 0], collapse = ", ")))
  if (is.null(x$note)) return(invisible())
  counts <- sort(table(x$note), decreasing = TRUE)
  shown <- utils::head(counts, 3)
  for (i in seq_along(shown)) {
    cat(strwrap(sprintf("%s (%d)", names(shown)[[i]], shown[[i]]),
                prefix = "      ", initial = "    note: "), sep = "\n")
  }
  if (length(counts) > 3) {
    cat(sprintf("    ... and %d other note%s\n", length(counts) - 3,
                if (length(counts) == 4) "" else "s"))
  }
}

# "TREATMENT T / R, paired by USUBJID, ANALYTE (PERIOD differs), per dose".
comparison_title <- function(info) {
  side <- function(s) s$value %||% s$position
  what <- if (info$accumulation) "Accumulation ratios" else "Ratios"
  extra <- c(if (info$per_dose) "per dose",
             if (!is.null(info$molecular_weight)) "molar")
  sprintf("%s %s %s / %s, paired by %s%s%s", what, info$compare,
          side(info$test), side(info$reference),
          paste(info$pairing, collapse = ", "),
          if (length(info$across) > 0)
            sprintf(" (%s may differ)", paste(info$across, collapse = ", ")) else "",
          if (length(extra) > 0) paste0(", ", paste(extra, collapse = ", ")) else "")
}

#' Geometric mean ratios and their confidence intervals
#'
#' Summarises the ratios of [compare_profiles()] per group: the number of
#' ratios, the geometric mean ratio and its confidence interval on the log
#' scale from the t distribution of the paired log ratios, exp(mean(log r)
#' +/- t(1 - (1 - conf_level) / 2, n - 1) sd(log r) / sqrt(n)), as
#' `exp(t.test(log(r))$conf.int)` gives it, and the geometric CV% of the
#' ratios. Ratios of 0 are left out of the geometric statistics (`geo_n`
#' counts the positive ones); a group of one ratio has no interval.
#'
#' The pairing keys other than the subject whose values vary (an analyte,
#' `dose_number`, a period) are groups unless named in `pool`, as in
#' [summary.quenfold_nca()]; `by` adds columns of the comparison (a
#' treatment carried along).
#'
#' @param object A result of [compare_profiles()].
#' @param by `NULL`, or names of columns of `object` to summarise within.
#' @param pool `NULL`, or pairing keys to summarise across.
#' @param conf_level The confidence level of the intervals.
#' @param ... Nothing: an unknown argument is an error.
#' @return A data frame of class `summary.quenfold_comparison`, one row per
#'   group and ratio: the groups, `ratio` (its column name), `label`, `n`,
#'   `geo_n`, `gmr`, `lower` and `upper` (the interval) and `geo_cv`, with
#'   the attribute `conf_level`.
#' @examples
#' fit <- nca(crossover_samples, time = "TIME", conc = "CONC",
#'            by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
#'            dose = "DOSE", tau = 24, lloq = "LLOQ",
#'            blq = blq_rules(flag = "BLQFL"), carry = "TREATMENT")
#' ratios <- compare_profiles(fit[fit$dose_number == 1, ], "TREATMENT",
#'                            test = "T", reference = "R")
#' summary(ratios, conf_level = 0.9)
#' @export
summary.quenfold_comparison <- function(object, ..., by = NULL, pool = NULL,
                                        conf_level = 0.9) {
  check_no_dots(...)
  info <- attr(object, "comparison")
  if (is.null(info)) abort_arg("`object` must be made by compare_profiles().")
  conf_level <- check_number(conf_level, "conf_level")
  if (conf_level <= 0 || conf_level >= 1) {
    abort_arg("`conf_level` must be a number between 0 and 1, not %s.",
              format(conf_level))
  }
  ratios <- info$ratios[info$ratios$name %in% names(object), ]
  if (!is.null(by) && (!is.character(by) || anyNA(by) ||
                       !all(by %in% setdiff(names(object), c(ratios$name, "note"))))) {
    abort_arg("`by` must name columns of the comparison other than its ratios.")
  }
  keys <- setdiff(info$pairing, info$subject)
  if (!is.null(pool) && (!is.character(pool) || anyNA(pool) ||
                         !all(pool %in% keys))) {
    abort_arg("`pool` must name pairing keys other than the subject%s.",
              if (length(keys) == 0) ": there are none" else
                sprintf(" (%s)", paste(keys, collapse = ", ")))
  }
  groups_by <- grouping_keys(object, setdiff(keys, c(pool, by)), by, "pairs")
  keys_of <- unclass(object)[groups_by]
  groups <- summary_groups(keys_of, nrow(object))
  level <- (1 + conf_level) / 2
  rows <- lapply(groups, function(g) {
    stats <- vapply(ratios$name, function(r) ratio_statistics(object[[r]][g], level),
                    numeric(6))
    data.frame(ratio = ratios$name, label = ratios$label, t(stats),
               row.names = NULL, stringsAsFactors = FALSE)
  })
  out <- do.call(rbind, rows)
  if (length(groups_by) > 0) {
    out <- cbind(group_keys(keys_of, groups, nrow(ratios)), out)
  }
  structure(out, class = c("summary.quenfold_comparison", "data.frame"),
            conf_level = conf_level, by = groups_by,
            title = comparison_title(info))
}

# n, geo_n, the geometric mean, its interval at the t quantile `level` and
# the geometric CV% of some ratios.
ratio_statistics <- function(r, level) {
  r <- r[!is.na(r)]
  logs <- log(r[r > 0])
  k <- length(logs)
  out <- c(n = length(r), geo_n = k, gmr = NA, lower = NA, upper = NA,
           geo_cv = NA)
  if (k == 0) return(out)
  m <- mean(logs)
  out[["gmr"]] <- exp(m)
  if (k < 2) return(out)
  s <- stats::sd(logs)
  half <- stats::qt(level, k - 1) * s / sqrt(k)
  out[c("lower", "upper")] <- exp(m + c(-half, half))
  out[["geo_cv"]] <- cv_percent(s^2)
  out
}

#' @rdname summary.quenfold_comparison
#' @param x A summary of a comparison.
#' @param digits Significant digits of the ratios shown.
#' @export
print.summary.quenfold_comparison <- function(x, digits = 4, ...) {
  cat(attr(x, "title") %||% "Ratios", "\n", sep = "")
  level <- attr(x, "conf_level")
  table <- as.data.frame(unclass(x)[setdiff(names(x), c("label", "lower", "upper"))],
                         check.names = FALSE, stringsAsFactors = FALSE)
  for (column in c("gmr", "geo_cv")) {
    if (column %in% names(table)) {
      table[[column]] <- if (column == "geo_cv") {
        ifelse(is.na(x[[column]]), "NA", sprintf("%.1f", x[[column]]))
      } else format_significant(x[[column]], digits)
    }
  }
  if (all(c("lower", "upper") %in% names(x))) {
    ci <- ifelse(is.na(x$lower), "NA", paste0(format_significant(x$lower, digits),
                                              ", ", format_significant(x$upper, digits)))
    at <- match("gmr", names(table))
    table <- c(as.list(table)[seq_len(at)], stats::setNames(list(ci),
      sprintf("%s%% CI", format(100 * (level %||% NA)))),
      as.list(table)[-seq_len(at)])
    table <- as.data.frame(table, check.names = FALSE, stringsAsFactors = FALSE)
  }
  names(table)[names(table) == "geo_cv"] <- "geo CV%"
  print(table, row.names = FALSE, right = TRUE)
  invisible(x)
}

# For a report: ratios to four significant figures, the rest as they are.
report_table.quenfold_comparison <- function(x) {
  ratios <- attr(x, "comparison")$ratios$name
  out <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  for (name in intersect(ratios, names(out))) {
    out[[name]] <- format_significant(out[[name]], 4)
  }
  out
}

# For a report: the geometric mean ratio and its interval to four
# significant figures, the interval's level in its header.
report_table.summary.quenfold_comparison <- function(x) {
  out <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  for (name in c("gmr", "lower", "upper")) {
    out[[name]] <- format_significant(out[[name]], 4)
  }
  out$geo_cv <- format_decimals(out$geo_cv, 1)
  level <- format(100 * attr(x, "conf_level"))
  headers <- c(geo_n = "n (geometric)", gmr = "GMR",
               lower = sprintf("lower %s %% CI", level),
               upper = sprintf("upper %s %% CI", level), geo_cv = "geo CV (%)")
  shown <- names(out) %in% names(headers)
  names(out)[shown] <- headers[names(out)[shown]]
  out
}
