# Argument checks shared by the exported functions. Each stops with a message
# that names the argument and says what is wrong, so that no conversion or
# C++ message reaches the user.

abort_arg <- function(message, ...) {
  stop(structure(
    class = c("quenfold_error", "error", "condition"),
    list(message = sprintf(message, ...), call = NULL)
  ))
}

describe_type <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.factor(x)) return("a factor")
  if (is.object(x)) return(paste("an object of class", class(x)[[1]]))
  paste("of type", typeof(x))
}

is_plain_number <- function(x) {
  (is.double(x) || is.integer(x) || is.logical(x)) && !is.object(x)
}

# A numeric vector, returned as plain doubles without attributes. A logical
# vector passes only when all missing, as a column read with no values is.
check_numeric <- function(x, arg, allow_na = TRUE, finite = FALSE) {
  if (!is_plain_number(x) || is.logical(x) && length(x) > 0 && !all(is.na(x))) {
    abort_arg("`%s` must be a numeric vector, not %s.", arg, describe_type(x))
  }
  x <- as.double(x)
  if (!allow_na && anyNA(x)) {
    abort_arg("`%s` must not contain missing values.", arg)
  }
  if (finite && any(is.infinite(x))) {
    abort_arg("`%s` must contain finite values only.", arg)
  }
  x
}

check_number <- function(x, arg, min = -Inf, allow_inf = FALSE) {
  if (!is_plain_number(x) || is.logical(x) || length(x) != 1 || is.na(x) ||
      (!allow_inf && is.infinite(x)) || x < min) {
    bound <- if (is.finite(min)) sprintf(" at least %s", format(min)) else ""
    abort_arg("`%s` must be a single %snumber%s.", arg,
              if (allow_inf) "" else "finite ", bound)
  }
  as.double(x)
}

check_flag <- function(x, arg, allow_null = FALSE) {
  if (allow_null && is.null(x)) return(x)
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    abort_arg("`%s` must be TRUE or FALSE%s.", arg,
              if (allow_null) " (or NULL)" else "")
  }
  x
}

# Whole numbers, as an integer vector.
check_counts <- function(x, arg) {
  if (!is_plain_number(x) || is.logical(x) || anyNA(x) ||
      any(x != round(x)) || any(abs(x) > .Machine$integer.max)) {
    abort_arg("`%s` must be a vector of whole numbers.", arg)
  }
  as.integer(x)
}

# One of `choices`, by exact name; the whole vector of choices, as in a
# function's default, means the first.
check_choice <- function(x, choices, arg) {
  if (identical(x, choices)) return(choices[[1]])
  if (!is.character(x) || length(x) != 1 || is.na(x) || !x %in% choices) {
    abort_arg("`%s` must be one of %s.", arg,
              paste0('"', choices, '"', collapse = ", "))
  }
  x
}

interpolation_methods <- c(linear = 0L, log_after_tmax = 1L,
                           lin_up_log_down = 2L)

method_code <- function(method, arg = "method") {
  name <- check_choice(method, names(interpolation_methods), arg)
  interpolation_methods[[name]]
}

check_paired <- function(time, conc) {
  if (length(time) != length(conc)) {
    abort_arg("`time` and `conc` must have the same length (%d and %d).",
              length(time), length(conc))
  }
}

# Paired times and concentrations of one profile, sorted by time, with the
# pairs that lack a concentration dropped.
check_profile <- function(time, conc) {
  time <- check_numeric(time, "time", allow_na = FALSE, finite = TRUE)
  conc <- check_numeric(conc, "conc", finite = TRUE)
  check_paired(time, conc)
  keep <- !is.na(conc)
  time <- time[keep]
  conc <- conc[keep]
  if (anyDuplicated(time)) {
    abort_arg("`time` must not repeat a time within a profile (%s).",
              format(time[anyDuplicated(time)]))
  }
  if (is.unsorted(time)) {
    o <- order(time)
    time <- time[o]
    conc <- conc[o]
  }
  list(time = time, conc = conc)
}
