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
#' partitions; keys are compared by their values, so a key that is a factor
#' in one partition and text in another is the same key (the result then
#' holds it as text). The figures equal those of one `nca()` call over all
#' of the data; the rows come partition by partition, each in the order
#' `nca()` gives its profiles.
#'
#' The tables of `...` that name profiles, `intervals` and
#' `lambda_z_control(ranges =)`, are given whole: each worker keeps the rows
#' that name profiles of its partition (a row without some of the `by`
#' columns names every profile it matches), and a row that names a profile
#' of no partition is refused, as one `nca()` call would refuse it.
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
#' A `.csv` file is read with its column names as written, and typed so
#' that the files of a study read alike, each file being read alone: a `by`
#' column stays text unless all of its values are numbers written as R
#' writes them (so `"001"` stays `"001"` in every file, and `1` is `1`); a
#' column with no value in a file (every field empty or `NA`) is empty text
#' in the `exclude` and `blq$flag` columns (nothing excluded or flagged) and
#' missing numbers elsewhere; other columns are typed as [utils::read.csv()]
#' types them, `NA` and empty fields being missing. Parquet and `.rds`
#' files keep the types they were written with.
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
  combine_partitions(outcomes, partitions, columns, arguments)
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
#'   its enclosure (a function that makes it), not in global variables. If
#'   it fails, its error is quoted in the message, with the partition. An
#'   SQLite table's datetimes arrive as numbers, and are analysed as such,
#'   unless it connects with `DBI::dbConnect(RSQLite::SQLite(), path,
#'   extended_types = TRUE)`.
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
  # The tables of rows per profile are cut per partition on the workers;
  # their shape is checked once, here, as nca() would check it.
  if (!is.null(arguments$intervals)) {
    check_intervals(arguments$intervals, arguments$by)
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
              if (is.list(source) && !is.object(source) && length(source) == 0)
                "an empty list: give at least one partition"
              else describe_type(source))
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

# How each kind of file is read, by its extension; `arguments` are those
# of nca(), which name the columns a csv file's text must keep.
partition_readers <- list(
  parquet = function(file, arguments) as.data.frame(nanoparquet::read_parquet(file)),
  csv = function(file, arguments) read_partition_csv(file, arguments),
  rds = function(file, arguments) readRDS(file)
)

# A csv file holds only text, and each file of a study is read alone: its
# columns are typed so that every file of the study reads alike. Names stay
# as written. A `by` column whose values a number would write otherwise
# ("001", "1.0") stays text, so that a key is the same in every file. A
# column with no value in a file gives no type: empty text codes in the
# `exclude` and `blq$flag` columns (nothing excluded or flagged), missing
# numbers elsewhere. Other columns are typed as read.csv() types them.
read_partition_csv <- function(file, arguments) {
  data <- utils::read.csv(file, colClasses = "character", check.names = FALSE,
                          na.strings = character(0))
  keys <- intersect(arguments$by, names(data))
  codes <- intersect(c(arguments$exclude, arguments$blq$flag), names(data))
  data[] <- Map(function(values, name) {
    type_csv_column(values, key = name %in% keys, codes = name %in% codes)
  }, data, names(data))
  data
}

type_csv_column <- function(values, key = FALSE, codes = FALSE) {
  empty <- values %in% c("", "NA")
  if (all(empty)) {
    if (codes) return(ifelse(values == "NA", NA_character_, values))
    return(rep(NA_real_, length(values)))
  }
  typed <- utils::type.convert(values, as.is = TRUE, na.strings = c("", "NA"))
  if (key && !is.character(typed) &&
      !identical(written_as(typed)[!empty], values[!empty])) {
    return(ifelse(empty, NA_character_, values))
  }
  typed
}

# Numbers and flags as a csv file would write them, to the 15th digit.
written_as <- function(values) {
  if (is.double(values)) return(as.character(signif(values, 15)))
  as.character(values)
}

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
# it whatever happens. The error of the user's own connect() is quoted: it
# is what they can act on.
with_connection <- function(source, fun) {
  con <- tryCatch(source$connect(), error = function(e) e)
  if (inherits(con, "error")) {
    abort_arg("`connect` failed: %s.", quote_text(conditionMessage(con)))
  }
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
            else sprintf("`%s` and %d more file%s", basename(partition$files[[1]]),
                         length(partition$files) - 1,
                         if (length(partition$files) == 2) "" else "s"),
    query = sprintf("`%s` from %s to %s", partition$key,
                    describe_key(partition$first), describe_key(partition$last)),
    data = "a data frame"
  )
  sprintf("partition %d (%s)", index, what)
}

# A key as a message shows it: text quoted, so that an empty or blank key
# is seen, and control characters escaped.
describe_key <- function(key) {
  if (is.numeric(key) && !is.object(key)) return(format(key, digits = 15))
  quote_text(format(key))
}

quote_text <- function(text) {
  encodeString(enc2utf8(as.character(text)), quote = "\"")
}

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
  # One future per partition, labelled by it, so that a worker's failure
  # names the partition it was analysing.
  without_future_errors(
    future.apply::future_lapply(jobs, worker, future.globals = FALSE,
                                future.packages = "quenfold", future.seed = NULL,
                                future.chunk.size = 1,
                                future.label = "quenfold-partition-%d")
  )
}

# A worker lost on the way (killed, out of memory, its machine gone) is
# said in our words, and so is any other failure of the plan: the
# partitions' own failures come back as values.
without_future_errors <- function(expr) {
  tryCatch(expr, FutureError = function(e) {
    # future keeps the failed future, whose label is its partition's, as
    # an attribute of the error.
    label <- tryCatch(attr(e, "future")$label, error = function(e) NULL)
    index <- if (is.character(label) && length(label) == 1 &&
                 grepl("^quenfold-partition-[0-9]+$", label)) {
      sub("^quenfold-partition-", "", label)
    }
    worker <- if (is.null(index)) "A worker of the future plan" else
      sprintf("The worker of partition %s", index)
    if (future_worker_lost(e)) {
      abort_arg(paste("%s stopped before returning %s (out of memory?): cut",
                      "the study into smaller partitions, or run fewer",
                      "workers per machine."), worker,
                if (is.null(index)) "its partitions" else "its result")
    }
    abort_arg("%s stopped: %s.", worker, future_failure_reason(e))
  })
}

# future tells a worker that vanished only in its message, of its
# connection to the worker.
future_worker_lost <- function(e) {
  grepl("connection|lost|terminated|killed|died|crashed",
        conditionMessage(e), ignore.case = TRUE)
}

future_failure_reason <- function(e) {
  if (inherits(e, "UnexpectedFutureResultError")) {
    return("the plan brought back no result from it; check that the workers run this version of quenfold")
  }
  if (inherits(e, "RngFutureError")) {
    return("the plan refused its use of random numbers")
  }
  "the future plan could not run its analysis or bring its result back; check the plan's workers"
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
      data <- read_partition(job$partition, job$arguments)
      if (nrow(data) == 0) return(NULL)
      tables <- partition_tables(job$arguments, data)
      fit <- run_nca(data, nca_arguments(tables$arguments), job$call)
      fit <- as_whole_study(fit, job$arguments)
      structure(list(fit = keep_columns(fit, job$columns), used = tables$used),
                class = "quenfold_partition_outcome")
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

# ---- Tables of rows per profile ------------------------------------------

# The tables of nca()'s arguments that name profiles by their keys, each
# with the `by` columns its rows name them by: `intervals` may leave some
# out (a row then stands for every value of those), `lambda_z$ranges`
# gives them all.
profile_tables <- function(arguments) {
  tables <- list()
  if (is.data.frame(arguments$intervals)) {
    tables$intervals <- list(
      rows = arguments$intervals, label = "`intervals`",
      by = setdiff(names(arguments$intervals), c("start", "end")))
  }
  control <- arguments$lambda_z
  if (inherits(control, "quenfold_lambda_z_control") &&
      is.data.frame(control$ranges)) {
    tables$ranges <- list(
      rows = control$ranges, label = "`lambda_z$ranges`",
      by = intersect(arguments$by, names(control$ranges)))
  }
  tables
}

# Each partition is given the rows of these tables that name its own
# profiles, as one nca() call over its data would be: a row of another
# partition's profile would be refused as naming no profile. Which rows
# were used comes back, so that a row of no partition is still refused.
partition_tables <- function(arguments, data) {
  tables <- profile_tables(arguments)
  used <- lapply(tables, function(table) {
    by <- table$by
    # A key nca() will not find is left for it to refuse.
    if (!all(by %in% names(data))) return(rep(TRUE, nrow(table$rows)))
    !is.na(match_keys(unclass(table$rows)[by], unclass(data)[by], by,
                      nrow(table$rows)))
  })
  if (!is.null(used$intervals)) {
    rows <- arguments$intervals[used$intervals, , drop = FALSE]
    arguments["intervals"] <- list(if (nrow(rows) > 0) rows)
  }
  if (!is.null(used$ranges)) {
    rows <- arguments$lambda_z$ranges[used$ranges, , drop = FALSE]
    arguments$lambda_z["ranges"] <- list(if (nrow(rows) > 0) rows)
  }
  list(arguments = arguments, used = used)
}

# A partition's result as one call over the whole study gives it: its
# settings hold the whole tables (so that the parts combine, and a re-run
# or a record of the combined result reads every profile's choice), and it
# has the column of every window the study asks for, NA where none of its
# profiles asked.
as_whole_study <- function(fit, arguments) {
  tables <- profile_tables(arguments)
  if (length(tables) == 0) return(fit)
  info <- attr(fit, "nca")
  restore <- function(given) {
    if (is.null(given)) return(given)
    if (!is.null(tables$intervals)) given$intervals <- arguments$intervals
    if (!is.null(tables$ranges)) given$lambda_z$ranges <- arguments$lambda_z$ranges
    given
  }
  info$arguments <- restore(info$arguments)
  info$given_arguments <- restore(info$given_arguments)
  if (!is.null(tables$ranges)) info$lambda_z$ranges <- arguments$lambda_z$ranges
  if (!is.null(tables$intervals)) {
    info$intervals <- check_intervals(arguments$intervals, info$by)
    info$partial <- study_windows(info$study_partial, info$intervals)
    fit <- with_windows(fit, info$partial$name)
  }
  info$columns <- names(fit)
  attr(fit, "nca") <- info
  fit
}

# The result with a column for each of `windows`, in their order, where
# its own windows are (or, without any, before the flag and count columns).
with_windows <- function(fit, windows) {
  present <- intersect(windows, names(fit))
  absent <- setdiff(windows, present)
  if (length(absent) == 0) return(fit)
  columns <- names(fit)
  at <- if (length(present) > 0) min(match(present, columns)) else {
    flags <- unclass(flag_registry)$code
    params <- which(columns %in% setdiff(names(parameter_labels), flags))
    if (length(params) > 0) max(params) + 1L else
      min(c(match(count_columns, columns), length(columns) + 1L), na.rm = TRUE)
  }
  before <- columns[seq_len(at - 1L)]
  after <- setdiff(columns, c(before, present))
  table <- plain_table(fit)
  for (window in absent) table[[window]] <- rep(NA_real_, nrow(table))
  table <- table[c(before, windows, after)]
  keep_result(table, fit)
}

keep_columns <- function(fit, columns) {
  if (is.null(columns)) return(fit)
  by <- attr(fit, "nca")$by
  fit[, unique(c(by, intersect(columns, names(fit)))), drop = FALSE]
}

read_partition <- function(partition, arguments = list()) {
  switch(partition$kind,
    data = partition$data,
    files = read_partition_files(partition$files, arguments),
    query = read_partition_query(partition)
  )
}

# A file that cannot be read says why, in its reader's words.
read_partition_files <- function(files, arguments = list()) {
  tables <- lapply(files, function(file) {
    read <- partition_readers[[file_kind(file)]]
    data <- tryCatch(read(file, arguments), error = function(e) e)
    if (inherits(data, "error")) {
      abort_arg("`%s` could not be read as a table: %s.", basename(file),
                quote_text(conditionMessage(data)))
    }
    if (!is.data.frame(data)) {
      abort_arg("`%s` could not be read as a table: it holds %s.",
                basename(file), describe_type(data))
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

combine_partitions <- function(outcomes, partitions, columns, arguments = list()) {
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
  check_rows_used(outcomes[analysed], arguments)
  fits <- lapply(outcomes[analysed], `[[`, "fit")
  check_profiles_once(fits, partitions[analysed], which(analysed))
  fit <- do.call(rbind, unname(fits))
  if (is.null(columns)) return(fit)
  absent <- setdiff(columns, names(fit))
  if (length(absent) > 0) {
    abort_arg("`columns`: `%s` is not a column of the result.", absent[[1]])
  }
  fit[, unique(c(attr(fit, "nca")$by, columns)), drop = FALSE]
}

# A row of `intervals` or `lambda_z$ranges` that names a profile of no
# partition is refused, as one nca() call over the study would refuse it.
check_rows_used <- function(outcomes, arguments) {
  tables <- profile_tables(arguments)
  for (name in names(tables)) {
    used <- Reduce(`|`, lapply(outcomes, function(o) o$used[[name]]))
    if (is.null(used) || all(used)) next
    table <- tables[[name]]
    row <- which(!used)[[1]]
    keys <- unclass(table$rows)[table$by]
    if (name == "intervals") {
      abort_arg("`intervals` row %d (%s) matches no profile of any partition.",
                row, describe_profile(keys, row))
    }
    abort_arg("`lambda_z$ranges` lists profile %s, which is in no partition.",
              describe_profile(keys, row))
  }
}

# A profile split between partitions would be analysed as two: refused,
# naming it and the first two partitions that hold it. Keys are compared by
# their values, as text where the partitions read them as different types
# (a factor in one, text in another).
check_profiles_once <- function(fits, partitions, indices) {
  by <- attr(fits[[1]], "nca")$by
  keys <- lapply(stats::setNames(nm = by), function(column) {
    pieces <- lapply(fits, function(fit) .subset2(fit, column))
    numbers <- all(vapply(pieces, is_plain_number, logical(1)))
    if (!numbers) pieces <- lapply(pieces, function(p) comparable_keys(p, "")$keys)
    unlist(pieces, use.names = FALSE)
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
