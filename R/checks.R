# Argument checks shared by the exported functions. Each stops with a message
# that names the function, the argument and what is wrong, so that no
# conversion or C++ message reaches the user.

abort_arg <- function(message, ...) {
  stop(structure(
    class = c("quenfold_error", "error", "condition"),
    list(message = sprintf(message, ...), call = public_caller())
  ))
}

warn_arg <- function(message, ...) {
  warning(structure(
    class = c("quenfold_warning", "warning", "condition"),
    list(message = sprintf(message, ...), call = public_caller())
  ))
}

inform_arg <- function(message, ...) {
  message(structure(
    class = c("quenfold_message", "message", "condition"),
    list(message = paste0(sprintf(message, ...), "\n"), call = public_caller())
  ))
}

# The function of the package that the user called, as a bare call such as
# `nca()` or, for a method, its generic (`summary()`): the innermost public
# function called from outside the package. So an error of a lazily
# evaluated `nca()` inside `as_pp()` names nca(), and one raised by a
# function the package calls for itself names the user's call.
public_caller <- function() {
  ns <- topenv()
  registered <- getNamespaceInfo(ns, "S3methods")
  methods <- stats::setNames(registered[, 1], paste(registered[, 1],
                                                    registered[, 2], sep = "."))
  exported <- getNamespaceExports(ns)
  calls <- sys.calls()
  parents <- sys.parents()
  ours <- function(frame) {
    frame > 0 && identical(environment(sys.function(frame)), ns)
  }
  for (i in rev(seq_along(calls))) {
    name <- calls[[i]][[1L]]
    if (is.call(name) && identical(name[[1L]], as.name("::"))) {
      name <- name[[3L]]
    }
    if (!is.name(name) || !ours(i) || ours(parents[[i]])) next
    name <- as.character(name)
    if (name %in% names(methods)) return(as.call(list(as.name(methods[[name]]))))
    if (name %in% exported) return(as.call(list(as.name(name))))
    # Methods that R dispatches internally (rbind) keep the generic's name
    # in the call.
    if (name %in% methods) return(as.call(list(as.name(name))))
  }
  NULL
}

`%||%` <- function(x, y) if (is.null(x)) y else x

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
  # Plain doubles, as most columns hold, are already what is returned.
  if (!is.double(x) || !is.null(attributes(x))) {
    if (!is_plain_number(x) || is.logical(x) && length(x) > 0 && !all(is.na(x))) {
      abort_arg("`%s` must be a numeric vector, not %s.", arg, describe_type(x))
    }
    if (!is.null(dim(x))) abort_arg("`%s` must be a plain vector.", arg)
    x <- as.double(x)
  }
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

check_whole <- function(x, arg, min, max) {
  if (!is_single_number(x) && !identical(x, Inf) || x != round(x) || x < min ||
      x > max) {
    abort_arg("`%s` must be a whole number from %s to %s.", arg, format(min),
              format(max))
  }
  x
}

check_string <- function(x, arg, allow_null = FALSE) {
  if (allow_null && is.null(x)) return(x)
  if (!is.character(x) || length(x) != 1 || is.na(x)) {
    abort_arg("`%s` must be a single string%s.", arg,
              if (allow_null) " (or NULL)" else "")
  }
  x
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
# function's default, means its first.
check_choice <- function(x, choices, arg) {
  if (is_all_choices(x, choices)) return(x[[1]])
  if (!is.character(x) || length(x) != 1 || is.na(x) || !x %in% choices) {
    abort_arg("`%s` must be one of %s.", arg,
              paste0('"', choices, '"', collapse = ", "))
  }
  x
}

# Whether `x` is the whole vector of `choices`, as a function's default
# gives it (in its own order, which is looked at first).
is_all_choices <- function(x, choices) {
  is.character(x) && length(x) > 1 &&
    (identical(x, choices) || setequal(x, choices))
}

method_code <- function(method, arg = "method") {
  methods <- contract()$auc_methods
  methods[[check_choice(method, names(methods), arg)]]
}

# The one validator of a profile's times and concentrations: paired, numeric,
# times finite and unique. Returns the pairs with a concentration, sorted by
# time.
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

check_paired <- function(time, conc) {
  if (length(time) != length(conc)) {
    abort_arg("`time` and `conc` must have the same length (%d and %d).",
              length(time), length(conc))
  }
}

check_column_name <- function(x, arg, allow_null = FALSE) {
  if (allow_null && is.null(x)) return(NULL)
  if (!is.character(x) || length(x) != 1 || is.na(x)) {
    abort_arg("`%s` must be the name of a column%s.", arg,
              if (allow_null) ", or NULL" else "")
  }
  x
}

check_data <- function(data) {
  if (!is.data.frame(data)) {
    abort_arg("`data` must be a data frame, not %s.", describe_type(data))
  }
  if (data_rows(data) == 0) abort_arg("`data` has no rows.")
  if (anyNA(names(data))) {
    abort_arg("`data` has a column without a name (column %d).",
              which(is.na(names(data)))[1])
  }
  data
}

# The rows of a data frame: a plain one says so in its row names, read
# without the dispatch of nrow().
data_rows <- function(data) {
  if (identical(class(data), "data.frame")) .row_names_info(data, 2L) else nrow(data)
}

check_column <- function(data, name, arg) {
  if (!is.character(name) || length(name) != 1 || is.na(name)) {
    abort_arg("`%s` must be the name of a column of `data`.", arg)
  }
  found <- sum(names(data) == name, na.rm = TRUE)
  if (found == 0L) {
    abort_arg("`%s`: `data` has no column \"%s\".", arg, name)
  }
  if (found > 1L) {
    abort_arg("`%s`: `data` has %d columns named \"%s\"; which one is meant?",
              arg, found, name)
  }
  name
}

check_by <- function(data, by, time, conc) {
  if (is.null(by)) return(NULL)
  if (!is.character(by) || length(by) == 0 || anyNA(by)) {
    abort_arg("`by` must be a character vector of column names, or NULL.")
  }
  if (length(by) > 1L && anyDuplicated(by)) {
    abort_arg("`by` names column \"%s\" twice.", by[anyDuplicated(by)])
  }
  for (column in by) check_column(data, column, "by")
  if (any(by == time) || any(by == conc)) {
    abort_arg("`by` must not name the time or concentration column.")
  }
  # Keys stand beside the result's columns and those of its sample table.
  clash <- by[is_taken_name(by) | is_partial(by)]
  if (length(clash) > 0) {
    abort_arg(paste("`by` column \"%s\" has the name of a column of the",
                    "result or of its sample table; rename it."),
              clash[[1]])
  }
  by
}

# Whether each of `names` is the name of a column of a result or of its
# sample table. One key, as most studies have, is compared directly: %in%
# would hash the names every call.
is_taken_name <- function(names) {
  taken <- package_state$taken_names
  if (length(names) == 1L) return(any(taken == names))
  names %in% taken
}

# A setting of every profile: one value for all, or the name of a column of
# `data` holding each profile's value (see prepare_study()).
# A setting with one value, a column of `data`, or a field of the dose
# events of a timeline (`event`), one value per dose.
profile_setting <- function(value = NULL, column = NULL, event = NULL) {
  list(value = value, column = column, event = event)
}

is_single_number <- function(x) {
  (is.double(x) || is.integer(x)) && !is.object(x) && length(x) == 1 &&
    is.finite(x)
}

# A number that `valid` accepts, or a column name; `what` says which numbers.
check_number_setting <- function(data, x, arg, what, valid) {
  if (is.character(x)) return(profile_setting(column = check_column(data, x, arg)))
  if (!is_single_number(x) || !valid(x)) {
    abort_arg("`%s` must be %s, or the name of a column of `data`.", arg, what)
  }
  profile_setting(value = as.double(x))
}

check_dose <- function(data, dose) {
  if (is.null(dose)) return(NULL)
  check_number_setting(data, dose, "dose", "a single finite number at least 0",
                       function(x) x >= 0)
}

check_dose_time <- function(data, dose_time) {
  check_number_setting(data, dose_time, "dose_time", "a single finite number",
                       function(x) TRUE)
}

check_tau <- function(data, tau) {
  if (is.null(tau)) return(NULL)
  check_number_setting(data, tau, "tau", "NULL, a single positive finite number",
                       function(x) x > 0)
}

# Columns carried into the result, one value per profile, beside its keys.
check_carry <- function(data, carry, by, events = NULL) {
  if (is.null(carry)) return(NULL)
  if (!is.character(carry) || anyNA(carry)) {
    abort_arg("`carry` must name columns of `data`.")
  }
  for (column in setdiff(carry, names(events))) check_column(data, column, "carry")
  unique(setdiff(carry, by))
}

check_steady_state <- function(data, steady_state) {
  if (is.null(steady_state)) return(NULL)
  if (is.character(steady_state)) {
    return(profile_setting(column = check_column(data, steady_state,
                                                 "steady_state")))
  }
  profile_setting(value = check_flag(steady_state, "steady_state"))
}

# A route name, or a column of route names; refused when it could be both.
check_route <- function(data, route, duration, events = NULL) {
  duration <- if (is.null(events$duration)) check_duration(data, duration) else
    profile_setting(event = "duration")
  if (!is.null(events$route)) {
    return(list(route = profile_setting(event = "route"), duration = duration))
  }
  routes <- names(contract()$routes)
  if (is_all_choices(route, routes)) route <- route[[1]]
  named <- is.character(route) && length(route) == 1 && !is.na(route)
  is_route <- named && any(routes == route)
  is_column <- named && any(names(data) == route, na.rm = TRUE)
  if (!is_route && !is_column) {
    abort_arg("`route` must be one of %s, or the name of a column of `data`.",
              paste0('"', routes, '"', collapse = ", "))
  }
  if (is_route && is_column) {
    abort_arg(paste("`route` \"%s\" is both a route and a column of `data`;",
                    "rename the column to use it."), route)
  }
  if (is_route) {
    check_route_duration(route, duration)
    return(list(route = profile_setting(value = route), duration = duration))
  }
  list(route = profile_setting(column = route), duration = duration)
}

check_duration <- function(data, duration) {
  check_number_setting(data, duration, "duration",
                       "a single finite number at least 0", function(x) x >= 0)
}

check_route_duration <- function(route, duration) {
  if (!is.null(duration$column) || !is.null(duration$event)) {
    if (route != "infusion") {
      abort_arg("`duration` applies to infusions only, not to route \"%s\".",
                route)
    }
    return(invisible())
  }
  if (route == "infusion" && duration$value == 0) {
    abort_arg("`duration` must be positive for an infusion.")
  }
  if (route != "infusion" && duration$value != 0) {
    abort_arg("`duration` applies to infusions only, not to route \"%s\".",
              route)
  }
}

check_class <- function(x, class, arg, maker) {
  if (!inherits(x, class)) abort_arg("`%s` must be made by %s.", arg, maker)
  x
}

check_lloq <- function(data, lloq) {
  if (is.null(lloq)) return(NULL)
  check_number_setting(data, lloq, "lloq", "NULL, a single number at least 0",
                       function(x) x >= 0)
}

check_lambda_z <- function(lambda_z) {
  if (!inherits(lambda_z, "quenfold_lambda_z_control")) {
    abort_arg("`lambda_z` must be made by lambda_z_control().")
  }
  lambda_z
}

check_partial <- function(partial, arg = "partial", unique = TRUE) {
  if (is.null(partial)) return(NULL)
  if (!is.data.frame(partial) || !all(c("start", "end") %in% names(partial))) {
    abort_arg("`%s` must be a data frame with `start` and `end` columns.", arg)
  }
  start <- check_numeric(partial$start, paste0(arg, "$start"), allow_na = FALSE)
  end <- check_numeric(partial$end, paste0(arg, "$end"), allow_na = FALSE)
  if (length(start) == 0) return(NULL)
  if (any(!is.finite(start)) || any(!is.finite(end)) || any(start >= end)) {
    abort_arg("`%s` windows must have finite bounds with `start` < `end`.", arg)
  }
  name <- paste("AUCINT", as.character(start), as.character(end), sep = "_")
  if (anyDuplicated(name)) {
    # Two windows whose bounds differ only past the 15th digit would share
    # a name, hence a column.
    same_name <- duplicated(name) & !duplicated(data.frame(start, end))
    if (unique || any(same_name)) {
      twice <- which(name == name[which(duplicated(name))[1]])
      abort_arg(paste("`%s` windows %d and %d are both named %s: give each",
                      "window once, with bounds that differ in their first",
                      "15 digits."), arg, twice[1], twice[2], name[twice[1]])
    }
  }
  # The table data.frame() would make, without its checks.
  structure(list(start = start, end = end, name = name), class = "data.frame",
            row.names = .set_row_names(length(start)))
}
