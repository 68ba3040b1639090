#' NCA of a study kept in partitions
#'
#' Analyses a study too large for one process partition by partition: each
#' partition is read where it is stored by a worker of the
#' [future::plan()] in force, analysed there by [nca()], and the results are
#' combined by [rbind()][rbind.quenfold_nca]. Workers are sent only what
#' describes their partition (file paths, or the key range of a query), never
#' data. Without future.apply, or under the default sequential plan, the
#' partitions are analysed one after the other in this session.
#'
#' @section Partitions:
#' Each partition must hold whole profiles: cut the study by subject. A
#' profile found in two partitions is refused, naming the profile and both
#' partitions. The figures equal those of one `nca()` call over all of the
#' data; the rows come partition by partition, each in the order `nca()`
#' gives its profiles.
#'
#' `source` is one of:
#' * a character vector of `.parquet`, `.csv` or `.rds` files, each file a
#'   partition; parquet files are read with the nanoparquet package.
#' * a list of such vectors, each element one partition of one or more
#'   files (their rows are stacked).
#' * a list of data frames, each a partition. These are in memory, so they
#'   are sent to the workers.
#' * a table of a database, from [db_partitions()]: each worker opens its
#'   own connection and selects its partition's key range, sorted by the key
#'   and time.
#'
#' An arrow Dataset is read through its parquet files: write it with
#' `arrow::write_dataset(format = "parquet")` so that the files hold the key
#' columns themselves (a column used only to name hive folders is not in the
#' files), and give `ds$files`.
#'
#' The combined result keeps the samples of every profile, as any result of
#' `nca()` does (16 bytes a sample and the flag columns used), unless
#' `keep_samples = FALSE` is among `...`: then only the table, the keys and
#' dosing of its profiles come back from the workers, for studies whose
#' samples the calling session could not hold.
#'
#' @param source The partitions: files, a list of files or data frames per
#'   partition, or [db_partitions()].
#' @param ... Arguments of [nca()] (`by`, `time`, `conc`, `dose`, ...), the
#'   same for every partition. `threads` sets the threads of each worker.
#' @param columns `NULL` for every column of the result, or the names of the
#'   columns to keep besides the `by` keys (parameters such as `"CMAX"`,
#'   counts, `"note"`).
#' @return A result of [nca()].
#' @seealso [db_partitions()]; `vignette("large-studies", package =
#'   "quenfold")` on clusters and the measured overhead.
#' @examples
#' theoph <- as.data.frame(datasets::Theoph)
#' theoph$Subject <- as.integer(as.character(theoph$Subject))
#' parts <- split(theoph, theoph$Subject > 6)
#' files <- file.path(tempdir(), c("first.rds", "second.rds"))
#' Map(saveRDS, parts, files)
#' nca_partitioned(files, time = "Time", by = "Subject", dose = 320,
#'                 columns = c("CMAX", "AUCIFO"))
#' @export
nca_partitioned <- function(source, ..., columns = NULL) {
  arguments <- check_partition_arguments(list(...))
  columns <- check_kept_columns(columns)
  partitions <- describe_partitions(source, arguments)
  call <- match.call()
  jobs <- lapply(seq_along(partitions), function(i) {
    list(partition = partitions[[i]], index = i, arguments = arguments,
         columns = columns, call = call)
  })
  outcomes <- run_partition_jobs(jobs)
  combine_partitions(outcomes, partitions, columns)
}

#' A database table read in partitions
#'
#' Describes a table for [nca_partitioned()]: its distinct subject keys are
#' read once, in the database's order, and cut into `partitions` ranges of
#' consecutive keys. Each worker opens its own connection with `connect` and
#' runs `SELECT * FROM table WHERE key >= ? AND key <= ? ORDER BY key, time`
#' with its range as parameters. A range, unlike a list of keys, is two
#' parameters whatever the partition's size, and uses an index on the key.
#'
#' @param connect A function of no arguments returning an open DBI
#'   connection (as `function() DBI::dbConnect(RSQLite::SQLite(), path)`).
#'   A connection cannot be sent to another process, so each worker calls
#'   it, and it is sent as it is: it must carry what it needs in its body or
#'   its enclosure (a function that makes it), not in global variables.
#' @param table The table's name, or a [DBI::Id()].
#' @param key The column whose values the partitions are cut by: the subject,
#'   so that each partition holds whole profiles. Rows without a key are
#'   refused.
#' @param partitions The most partitions to cut; fewer when there are fewer
#'   keys.
#' @return A description of the partitions, for [nca_partitioned()].
#' @examplesIf requireNamespace("RSQLite", quietly = TRUE)
#' path <- tempfile(fileext = ".sqlite")
#' con <- DBI::dbConnect(RSQLite::SQLite(), path)
#' theoph <- as.data.frame(datasets::Theoph)
#' theoph$Subject <- as.integer(as.character(theoph$Subject))
#' DBI::dbWriteTable(con, "samples", theoph)
#' DBI::dbDisconnect(con)
#' connect_to <- function(path) {
#'   force(path)
#'   function() DBI::dbConnect(RSQLite::SQLite(), path)
#' }
#' study_table <- db_partitions(connect_to(path), "samples", key = "Subject",
#'                              partitions = 3)
#' nca_partitioned(study_table, time = "Time", conc = "conc", by = "Subject",
#'                 dose = 320, columns = "AUCLST")
#' @export
db_partitions <- function(connect, table, key, partitions = 8) {
  if (!is.function(connect)) {
    abort_arg("`connect` must be a function that opens a DBI connection, not %s.",
              describe_type(connect))
  }
  named <- is.character(table) && length(table) == 1 && !is.na(table)
  if (!(named || methods::is(table, "Id"))) {
    abort_arg("`table` must be a table name (a string) or a DBI::Id().")
  }
  check_column_name(key, "key")
  partitions <- check_whole(partitions, "partitions", min = 1,
                            max = .Machine$integer.max)
  structure(list(connect = connect, table = table, key = key,
                 partitions = partitions), class = "quenfold_db_partitions")
}

# ---- Arguments ----------------------------------------------------------

# The arguments meant for nca(): named, known, and without the data, which
# the partitions are.
check_partition_arguments <- function(arguments) {
  named <- names(arguments)
  if (length(arguments) > 0 && (is.null(named) || any(!nzchar(named)))) {
    abort_arg("The arguments for nca() in `...` must be named, as in `by = \"id\"`.")
  }
  unknown <- setdiff(named, setdiff(names(formals(nca)), "data"))
  if (length(unknown) > 0) {
    if ("data" %in% unknown) {
      abort_arg("`data` is not taken: the partitions of `source` are the data.")
    }
    abort_arg("`%s` is not an argument of nca().", unknown[[1]])
  }
  # Dose records are cut per subject over the whole table of doses; each
  # partition would see every other partition's doses as dosing no one.
  if (!is.null(arguments$doses)) {
    abort_arg(paste("`doses` is not taken: keep the dose records in the",
                    "partitions' rows, read with `evid`."))
  }
  arguments
}

check_kept_columns <- function(columns) {
  if (is.null(columns)) return(NULL)
  if (!is.character(columns) || length(columns) == 0 || anyNA(columns) ||
      any(!nzchar(columns))) {
    abort_arg("`columns` must be NULL or the names of the result's columns to keep.")
  }
  unique(columns)
}

# ---- Describing the partitions -------------------------------------------

# One description per partition, small enough to send to a worker.
describe_partitions <- function(source, arguments) {
  if (inherits(source, "quenfold_db_partitions")) {
    return(db_partition_ranges(source, arguments$time %||% "time"))
  }
  if (is.character(source)) source <- as.list(source)
  if (!is.list(source) || is.data.frame(source) || length(source) == 0) {
    abort_arg(paste("`source` must be files, a list of files or data frames",
                    "per partition, or db_partitions(), not %s."),
              describe_type(source))
  }
  lapply(seq_along(source), function(i) {
    part <- source[[i]]
    if (is.data.frame(part)) return(list(kind = "data", data = part))
    if (!is.character(part) || length(part) == 0 || anyNA(part)) {
      abort_arg("`source[[%d]]` must be file paths or a data frame, not %s.",
                i, describe_type(part))
    }
    list(kind = "files", files = check_partition_files(part))
  })
}

# How each kind of file is read, by its extension.
partition_readers <- list(
  parquet = function(file) as.data.frame(nanoparquet::read_parquet(file)),
  csv = function(file) utils::read.csv(file, stringsAsFactors = FALSE),
  rds = readRDS
)

file_kind <- function(files) {
  ifelse(grepl(".", basename(files), fixed = TRUE),
         tolower(sub(".*[.]", "", basename(files))), "")
}

check_partition_files <- function(files) {
  kinds <- file_kind(files)
  unknown <- !kinds %in% names(partition_readers)
  if (any(unknown)) {
    abort_arg("`source`: `%s` is not a file of a kind read here (%s).",
              files[unknown][[1]],
              paste0(".", names(partition_readers), collapse = ", "))
  }
  absent <- !file.exists(files)
  if (any(absent)) abort_arg("`source`: `%s` does not exist.", files[absent][[1]])
  if ("parquet" %in% kinds) need_package("nanoparquet", "Parquet files need")
  normalizePath(files)
}

need_package <- function(package, what) {
  if (!requireNamespace(package, quietly = TRUE)) {
    abort_arg("%s the %s package.", what, package)
  }
}

# The key ranges of a table: its distinct keys in the database's order, cut
# into consecutive runs. The database compares the keys of each range as it
# sorted them, so the ranges part the table exactly.
db_partition_ranges <- function(source, time) {
  need_package("DBI", "A database source needs")
  keys <- with_connection(source, function(con) {
    table <- DBI::dbQuoteIdentifier(con, source$table)
    check_db_columns(con, source, c(source$key, time))
    key <- DBI::dbQuoteIdentifier(con, source$key)
    unkeyed <- DBI::dbGetQuery(con, paste("SELECT COUNT(*) AS n FROM", table,
                                          "WHERE", key, "IS NULL"))$n
    if (unkeyed > 0) {
      abort_arg("`table` has rows without a `%s` (%s of them): they belong to no partition.",
                source$key, format(unkeyed, big.mark = ","))
    }
    DBI::dbGetQuery(con, paste("SELECT DISTINCT", key, "AS k FROM", table,
                               "ORDER BY", key))$k
  })
  if (length(keys) == 0) abort_arg("`table` has no rows.")
  runs <- split(seq_along(keys), cut_runs(length(keys), source$partitions))
  lapply(unname(runs), function(run) {
    list(kind = "query", connect = source$connect, table = source$table,
         key = source$key, time = time, first = keys[[run[[1]]]],
         last = keys[[run[[length(run)]]]])
  })
}

# The run of each of n consecutive items cut into at most `parts` runs of
# nearly equal length.
cut_runs <- function(n, parts) {
  parts <- min(parts, n)
  ceiling(seq_len(n) * parts / n)
}

check_db_columns <- function(con, source, needed) {
  fields <- tryCatch(DBI::dbListFields(con, source$table),
                     error = function(e) NULL)
  if (is.null(fields)) abort_arg("`table` is not a table of the database.")
  absent <- setdiff(needed, fields)
  if (length(absent) > 0) {
    abort_arg("`table` has no column `%s`.", absent[[1]])
  }
}

# Runs `fun` on a connection opened by the source's `connect`, and closes
# it whatever happens.
with_connection <- function(source, fun) {
  con <- tryCatch(source$connect(), error = function(e) NULL)
  if (!methods::is(con, "DBIConnection")) {
    abort_arg("`connect` did not return a DBI connection.")
  }
  on.exit(DBI::dbDisconnect(con))
  fun(con)
}

# How messages name a partition.
describe_partition <- function(partition, index) {
  what <- switch(partition$kind,
    files = if (length(partition$files) == 1) sprintf("`%s`", basename(partition$files))
            else sprintf("`%s` and %d more files", basename(partition$files[[1]]),
                         length(partition$files) - 1),
    query = sprintf("`%s` from %s to %s", partition$key,
                    format(partition$first), format(partition$last)),
    data = "a data frame"
  )
  sprintf("partition %d (%s)", index, what)
}

capitalise <- function(text) paste0(toupper(substr(text, 1, 1)), substring(text, 2))

# ---- On the workers -----------------------------------------------------

# Each job goes to a worker of the plan in force, with the worker function
# taken from this namespace, so that future sends a reference to the
# package, not this frame.
run_partition_jobs <- function(jobs) {
  if (!requireNamespace("future.apply", quietly = TRUE)) {
    return(lapply(jobs, analyse_partition))
  }
  worker <- function(job) analyse_partition(job)
  environment(worker) <- topenv()
  without_future_errors(
    future.apply::future_lapply(jobs, worker, future.globals = FALSE,
                                future.packages = "quenfold", future.seed = NULL)
  )
}

# A worker lost on the way (killed, out of memory, its machine gone) is
# said in our words: the partitions' own failures come back as values.
without_future_errors <- function(expr) {
  tryCatch(expr, FutureError = function(e) {
    abort_arg(paste("A worker of the future plan stopped before returning its",
                    "partitions (out of memory?): cut the study into smaller",
                    "partitions, or run fewer workers per machine."))
  })
}

# A partition read and analysed. Its messages and warnings say which
# partition they are about; a failure is returned, not raised, so that the
# calling session words it.
analyse_partition <- function(job) {
  label <- describe_partition(job$partition, job$index)
  tag <- function(condition) {
    condition$message <- paste0(capitalise(label), ": ", conditionMessage(condition))
    condition
  }
  tryCatch(
    withCallingHandlers({
      data <- read_partition(job$partition)
      if (nrow(data) == 0) return(NULL)
      fit <- run_nca(data, nca_arguments(job$arguments), job$call)
      keep_columns(fit, job$columns)
    },
    message = function(m) {
      message(tag(m))
      invokeRestart("muffleMessage")
    },
    warning = function(w) {
      warning(tag(w))
      invokeRestart("muffleWarning")
    }),
    error = function(e) {
      structure(list(message = conditionMessage(e),
                     ours = inherits(e, "quenfold_error")),
                class = "quenfold_partition_failure")
    }
  )
}

keep_columns <- function(fit, columns) {
  if (is.null(columns)) return(fit)
  by <- attr(fit, "nca")$by
  fit[, unique(c(by, intersect(columns, names(fit)))), drop = FALSE]
}

read_partition <- function(partition) {
  switch(partition$kind,
    data = partition$data,
    files = read_partition_files(partition$files),
    query = read_partition_query(partition)
  )
}

read_partition_files <- function(files) {
  tables <- lapply(files, function(file) {
    read <- partition_readers[[file_kind(file)]]
    data <- tryCatch(read(file), error = function(e) NULL)
    if (!is.data.frame(data)) {
      abort_arg("`%s` could not be read as a table.", basename(file))
    }
    data
  })
  if (length(tables) == 1) return(tables[[1]])
  tryCatch(do.call(rbind, unname(tables)), error = function(e) {
    abort_arg("its files do not hold the same columns.")
  })
}

# The partition's rows, sorted by the database: the key range is given as
# parameters, the names quoted as identifiers.
read_partition_query <- function(partition) {
  with_connection(partition, function(con) {
    key <- DBI::dbQuoteIdentifier(con, partition$key)
    sql <- paste("SELECT * FROM", DBI::dbQuoteIdentifier(con, partition$table),
                 "WHERE", key, ">= ? AND", key, "<= ?",
                 "ORDER BY", key, ",", DBI::dbQuoteIdentifier(con, partition$time))
    data <- tryCatch(
      DBI::dbGetQuery(con, sql, params = list(partition$first, partition$last)),
      error = function(e) NULL)
    if (is.null(data)) abort_arg("the query of its rows failed.")
    data
  })
}

# ---- Combining ----------------------------------------------------------

combine_partitions <- function(outcomes, partitions, columns) {
  failed <- which(vapply(outcomes, inherits, logical(1),
                         "quenfold_partition_failure"))
  if (length(failed) > 0) {
    first <- failed[[1]]
    outcome <- outcomes[[first]]
    abort_arg("%s: %s", capitalise(describe_partition(partitions[[first]], first)),
              if (outcome$ours) outcome$message else
                "its analysis failed unexpectedly.")
  }
  analysed <- !vapply(outcomes, is.null, logical(1))
  if (!any(analysed)) abort_arg("`source` holds no rows.")
  check_profiles_once(outcomes[analysed], partitions[analysed],
                      which(analysed))
  fit <- do.call(rbind, unname(outcomes[analysed]))
  if (is.null(columns)) return(fit)
  absent <- setdiff(columns, names(fit))
  if (length(absent) > 0) {
    abort_arg("`columns`: `%s` is not a column of the result.", absent[[1]])
  }
  fit[, unique(c(attr(fit, "nca")$by, columns)), drop = FALSE]
}

# A profile split between partitions would be analysed as two: refused,
# naming it and the first two partitions that hold it.
check_profiles_once <- function(fits, partitions, indices) {
  by <- attr(fits[[1]], "nca")$by
  keys <- lapply(stats::setNames(nm = by), function(column) {
    unlist(lapply(fits, function(fit) .subset2(fit, column)), use.names = FALSE)
  })
  if (length(by) == 0) keys <- list(profile = rep(1L, length(fits)))
  table <- as.data.frame(keys, stringsAsFactors = FALSE)
  repeated <- which(duplicated(table))
  if (length(repeated) == 0) return(invisible())
  later <- repeated[[1]]
  same <- function(i) identical(unname(as.list(table[i, , drop = FALSE])),
                                unname(as.list(table[later, , drop = FALSE])))
  earlier <- Find(same, which(duplicated(table, fromLast = TRUE)))
  owner <- rep.int(seq_along(fits), vapply(fits, nrow, integer(1)))
  abort_arg(paste("Profile %s is in %s and %s: each partition must hold whole",
                  "profiles (cut the study by subject)."),
            describe_profile(keys, later),
            describe_partition(partitions[[owner[[earlier]]]], indices[[owner[[earlier]]]]),
            describe_partition(partitions[[owner[[later]]]], indices[[owner[[later]]]]))
}
