# Performance qualification: stored results of nca() analysed again from
# the samples they keep, every figure compared with the stored one.

# `results` as a named list of results: files read, names given or made
# from the files' names or positions.
stored_results <- function(results) {
  if (is.null(results)) return(list())
  # An empty list (a file pattern that matched nothing) qualifies nothing.
  if (length(results) == 0) {
    abort_arg("`results` is empty: give the stored results to qualify, or NULL for none.")
  }
  if (inherits(results, "quenfold_nca")) results <- list(results)
  if (is.character(results)) results <- as.list(results)
  if (!is.list(results)) {
    abort_arg("`results` must be results of nca(), paths of RDS files of them, or a list of either, not %s.",
              class(results)[[1]])
  }
  labels <- names(results) %||% rep("", length(results))
  for (i in seq_along(results)) {
    if (is.character(results[[i]])) {
      if (!nzchar(labels[[i]])) labels[[i]] <- basename(results[[i]])
      results[[i]] <- read_stored_result(results[[i]])
    }
    if (!inherits(results[[i]], "quenfold_nca")) {
      abort_arg("`results[[%d]]` is a %s, not a result of nca().", i,
                class(results[[i]])[[1]])
    }
  }
  labels[!nzchar(labels)] <- paste0("result ", seq_along(results))[!nzchar(labels)]
  stats::setNames(results, make.unique(labels, sep = " "))
}

read_stored_result <- function(path) {
  if (length(path) != 1 || is.na(path) || !file.exists(path)) {
    abort_arg("`results` names a file that does not exist: %s.", path[1])
  }
  tryCatch(readRDS(path), error = function(e) {
    abort_arg("`results` names %s, which is not an RDS file: %s", path,
              conditionMessage(e))
  })
}

pq_run <- function(stored, tolerance) {
  runs <- Map(pq_result, names(stored), stored, tolerance)
  list(cases = do.call(rbind, c(list(empty_cases()), lapply(runs, `[[`, "cases"))),
       changes = do.call(rbind, c(list(empty_changes()),
                                  lapply(runs, `[[`, "changes"))))
}

empty_cases <- function() {
  qualification_cases(character(), character(), character(), character(),
                      character(), character(), numeric(), logical())
}

empty_changes <- function() {
  data.frame(result = character(), profile = character(),
             parameter = character(), stored = character(), now = character(),
             stringsAsFactors = FALSE)
}

# One result: a case per figure (parameter of a profile), and the figures
# that changed. A result that cannot be analysed again is one failing case.
pq_result <- function(label, fit, tolerance) {
  now <- if (isTRUE(attr(fit, "record")$samples_left_out)) {
    simpleError(paste("the result keeps no samples (it was made with",
                      "`keep_samples = FALSE`): store one that keeps them"))
  } else {
    tryCatch(stats::update(fit), error = function(e) e)
  }
  source <- paste("stored result", label)
  if (inherits(now, "error")) {
    return(list(cases = qualification_cases(
      paste0("PQ/", label, "/update"), "PQ", source, "update.quenfold_nca()",
      "analysed again from its kept samples", conditionMessage(now), NA, FALSE),
      changes = empty_changes()))
  }
  keys <- attr(fit, "nca")$by
  profiles <- profile_labels(fit, keys)
  if (anyDuplicated(profiles)) {
    return(list(cases = qualification_cases(
      paste0("PQ/", label, "/profiles"), "PQ", source, "update.quenfold_nca()",
      "each profile once", paste("profile", profiles[anyDuplicated(profiles)],
                                 "appears twice"), NA, FALSE),
      changes = empty_changes()))
  }
  rows <- match(profiles, profile_labels(now, keys))
  # The figures the analysis makes, stored or made again: a column an
  # analyst added (a day label) is none, one taken out is missing.
  parameters <- setdiff(union(attr(fit, "nca")$columns, attr(now, "nca")$columns),
                        keys)
  figures <- lapply(parameters, function(p) {
    stored <- fit[[p]] %||% rep(NA, nrow(fit))
    obtained <- if (p %in% names(now)) now[[p]][rows] else rep(NA, nrow(fit))
    same <- same_figures(stored, obtained, tolerance) & !is.na(rows)
    list(cases = qualification_cases(
      paste("PQ", label, p, profiles, sep = "/"), "PQ", source,
      "update.quenfold_nca()", case_text(stored), case_text(obtained),
      if (is.numeric(stored)) tolerance else NA, same),
      changes = changed_figures(label, profiles, p, stored, obtained, same))
  })
  list(cases = do.call(rbind, lapply(figures, `[[`, "cases")),
       changes = do.call(rbind, c(list(empty_changes()),
                                  lapply(figures, `[[`, "changes"))))
}

changed_figures <- function(label, profiles, parameter, stored, now, same) {
  changed <- !same
  out <- empty_changes()
  if (!any(changed)) return(out)
  data.frame(result = label, profile = profiles[changed], parameter = parameter,
             stored = case_text(stored)[changed], now = case_text(now)[changed],
             stringsAsFactors = FALSE)
}

profile_labels <- function(fit, keys) {
  if (length(keys) == 0) return(rep("profile", nrow(fit)))
  do.call(paste, c(lapply(keys, function(k) paste0(k, "=", fit[[k]])),
                   sep = ", "))
}

# Numbers within `tolerance` (relative), anything else identical as text;
# NA matches NA only.
same_figures <- function(stored, now, tolerance) {
  if (is.numeric(stored) && is.numeric(now)) {
    return(relative_difference(now, stored) <= tolerance)
  }
  a <- as.character(stored)
  b <- as.character(now)
  (is.na(a) & is.na(b)) | (!is.na(a) & !is.na(b) & a == b)
}
