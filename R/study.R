# Preparing a study for the compiled pass: the samples sorted by profile and
# time once, checked column by column, and cut into profiles by offsets.

# Returns the samples with a concentration, in profile and time order, the
# offsets of the profiles within them, and per profile its keys, its count
# of missing concentrations and its dose.
prepare_study <- function(data, settings) {
  time <- check_numeric(.subset2(data, settings$time),
                        sprintf("time` column `%s", settings$time),
                        allow_na = FALSE, finite = TRUE)
  conc <- check_numeric(.subset2(data, settings$conc),
                        sprintf("conc` column `%s", settings$conc),
                        finite = TRUE)
  keys <- profile_keys(data, settings$by)
  o <- do.call(order, c(unname(keys), list(time, method = "radix")))
  # Data that arrive in order, as most do, are not copied.
  in_order <- !is.unsorted(o)
  arrange <- function(x) if (in_order) x else x[o]
  time <- arrange(time)
  conc <- arrange(conc)
  keys <- lapply(keys, arrange)

  starts <- profile_starts(keys, length(time))
  check_unique_times(time, starts, keys, settings$time)
  sizes <- diff(c(starts, length(time) + 1L))
  dose <- profile_doses(data, settings$dose, arrange, starts, sizes, keys)

  missing <- which(is.na(conc))
  n_missing <- tabulate(findInterval(missing, starts), length(starts))
  if (length(missing) > 0) {
    time <- time[-missing]
    conc <- conc[-missing]
  }
  list(
    keys = lapply(keys, `[`, starts),
    time = time,
    conc = conc,
    offsets = c(0L, cumsum(sizes - n_missing)),
    n_missing = n_missing,
    dose = dose
  )
}

profile_keys <- function(data, by) {
  keys <- lapply(by, function(column) {
    key <- .subset2(data, column)
    if (!is.atomic(key) || !is.null(dim(key))) {
      abort_arg("`by` column `%s` must be a plain vector.", column)
    }
    if (anyNA(key)) abort_arg("`by` column `%s` has missing values.", column)
    key
  })
  names(keys) <- by
  keys
}

# First row of each profile in the sorted samples.
profile_starts <- function(keys, n) {
  if (n == 0L) return(integer(0))
  new_profile <- logical(n - 1L)
  for (key in keys) {
    # Factor codes compare like the levels, and much faster.
    if (is.factor(key)) key <- unclass(key)
    new_profile <- new_profile | key[-1L] != key[-n]
  }
  c(1L, which(new_profile) + 1L)
}

check_unique_times <- function(time, starts, keys, column) {
  n <- length(time)
  repeated <- which(time[-1L] == time[-n]) + 1L
  repeated <- repeated[!repeated %in% starts]
  if (length(repeated) > 0) {
    abort_arg("`time` column `%s` repeats time %s within profile %s.", column,
              format(time[repeated[1]]), describe_profile(keys, repeated[1]))
  }
}

profile_doses <- function(data, dose, arrange, starts, sizes, keys) {
  if (!is.character(dose)) return(dose)
  values <- check_numeric(arrange(.subset2(data, dose)),
                          sprintf("dose` column `%s", dose), allow_na = FALSE)
  per_profile <- values[starts]
  varies <- which(values != rep.int(per_profile, sizes))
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

# Consecutive profiles of the study, `size` at a time, each block a study
# of its own for the compiled pass.
study_blocks <- function(study, size) {
  n <- length(study$offsets) - 1L
  firsts <- seq.int(1L, n, by = size)
  lapply(firsts, function(first) {
    last <- min(first + size - 1L, n)
    offsets <- study$offsets[first:(last + 1L)]
    rows <- seq.int(offsets[[1L]] + 1L, length.out = offsets[[length(offsets)]] -
                      offsets[[1L]])
    list(time = study$time[rows], conc = study$conc[rows],
         offsets = offsets - offsets[[1L]])
  })
}
