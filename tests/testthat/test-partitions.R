# A crossover of 9 subjects in 2 periods, with BLQ flags on some late
# samples: the figures must not depend on how the study is cut.
partition_study <- function() {
  times <- c(0, 0.5, 1, 2, 4, 6, 8, 12, 24)
  grid <- expand.grid(time = times, period = 1:2, subject = 1:9)
  k <- 8 + grid$subject + 2 * grid$period
  conc <- round(k * (exp(-0.15 * grid$time) - exp(-1.1 * grid$time)), 4)
  blq <- conc < 1.2 & grid$time > 0
  data.frame(subject = grid$subject, period = grid$period, time = grid$time,
             conc = ifelse(blq, NA, conc), blq = blq, lloq = 1.2)
}

partition_arguments <- list(by = c("subject", "period"), dose = 100,
                            lloq = "lloq", blq = blq_rules(flag = "blq"))

# The study cut by subject into three partitions, in subject order.
cut_by_subject <- function(d) unname(split(d, (d$subject - 1) %/% 3))

# In a folder of its own under the session's temporary folder, which R
# removes at exit.
write_partitions <- function(parts, ext, write) {
  dir <- tempfile("partitions")
  dir.create(dir)
  files <- file.path(dir, sprintf("part-%d.%s", seq_along(parts), ext))
  Map(write, parts, files)
  files
}

sqlite_source <- function(d, partitions) {
  path <- tempfile(fileext = ".sqlite")
  con <- DBI::dbConnect(RSQLite::SQLite(), path)
  DBI::dbWriteTable(con, "pk samples", d)
  DBI::dbDisconnect(con)
  connect_to <- function(path) {
    force(path)
    function() DBI::dbConnect(RSQLite::SQLite(), path)
  }
  db_partitions(connect_to(path), "pk samples", key = "subject",
                partitions = partitions)
}

run_partitioned <- function(source, ...) {
  do.call(nca_partitioned, c(list(source), partition_arguments, list(...)))
}

test_that("every kind of source gives the figures of one call over the whole study", {
  d <- partition_study()
  whole <- do.call(nca, c(list(d), partition_arguments))
  # The study's BLQ samples and periods are what a cut could lose.
  expect_gt(sum(whole$n_blq), 0)
  expect_identical(nrow(whole), 18L)
  parts <- cut_by_subject(d)
  sources <- list(
    `data frames` = function() parts,
    rds = function() write_partitions(parts, "rds", saveRDS),
    csv = function() write_partitions(parts, "csv", function(p, f) {
      utils::write.csv(p, f, row.names = FALSE)
    }),
    parquet = function() {
      skip_if_not_installed("nanoparquet")
      write_partitions(parts, "parquet", nanoparquet::write_parquet)
    },
    # One partition of two files, one of one.
    `files per partition` = function() {
      files <- write_partitions(parts, "rds", saveRDS)
      list(files[1:2], files[[3]])
    },
    sqlite = function() {
      skip_if_not_installed("RSQLite")
      sqlite_source(d, 4)
    }
  )
  for (kind in names(sources)) {
    fit <- run_partitioned(sources[[kind]]())
    expect_s3_class(fit, "quenfold_nca")
    expect_identical(as.data.frame(fit), as.data.frame(whole), label = kind)
    expect_identical(nca_reasons(fit), nca_reasons(whole), label = kind)
    expect_identical(lambda_z_points(fit), lambda_z_points(whole), label = kind)
  }
})

test_that("partitions analysed without their samples give the same table and records", {
  d <- partition_study()
  whole <- do.call(nca, c(list(d), partition_arguments))
  lean <- run_partitioned(cut_by_subject(d), keep_samples = FALSE)
  expect_identical(as.data.frame(lean), as.data.frame(whole))
  expect_identical(as_pp(lean, usubjid = "subject", studyid = "S"),
                   as_pp(whole, usubjid = "subject", studyid = "S"))
  expect_identical(lambda_z_points(lean, d), lambda_z_points(whole))
  expect_error(lambda_z_points(lean), "keep_samples = FALSE")
})

test_that("the database's partitions are consecutive key ranges read in order", {
  skip_if_not_installed("RSQLite")
  d <- partition_study()
  # Shuffled rows: the database sorts each partition by key and time.
  source <- sqlite_source(d[sample(nrow(d)), ], 4)
  ranges <- asNamespace("quenfold")$describe_partitions(source, list())
  expect_identical(vapply(ranges, `[[`, 0L, "first"), c(1L, 3L, 5L, 7L))
  expect_identical(vapply(ranges, `[[`, 0L, "last"), c(2L, 4L, 6L, 9L))
  rows <- asNamespace("quenfold")$read_partition(ranges[[4]])
  expect_identical(unique(rows$subject), 7:9)
  expect_false(is.unsorted(rows$subject * 100 + rows$time))
})

test_that("keys are cut into at most the asked number of nearly equal runs", {
  cases <- list(
    list(n = 10, parts = 3, runs = c(4L, 3L, 3L)),
    list(n = 9, parts = 3, runs = c(3L, 3L, 3L)),
    list(n = 2, parts = 5, runs = c(1L, 1L)),
    list(n = 1, parts = 1, runs = 1L)
  )
  for (case in cases) {
    runs <- asNamespace("quenfold")$cut_runs(case$n, case$parts)
    expect_false(is.unsorted(runs))
    expect_identical(as.vector(sort(table(runs), decreasing = TRUE)), case$runs)
  }
})

test_that("future workers read their own partitions and give the same result", {
  skip_if_not_installed("future.apply")
  skip_if_not_installed("RSQLite")
  d <- partition_study()
  whole <- do.call(nca, c(list(d), partition_arguments))
  files <- write_partitions(cut_by_subject(d), "rds", saveRDS)
  source <- sqlite_source(d, 3)
  old <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(as.data.frame(run_partitioned(files)), as.data.frame(whole))
  expect_identical(as.data.frame(run_partitioned(source)), as.data.frame(whole))
})

test_that("`columns` keeps the keys and the parameters asked for, as a result", {
  d <- partition_study()
  whole <- do.call(nca, c(list(d), partition_arguments))
  fit <- run_partitioned(cut_by_subject(d), columns = c("AUCLST", "CMAX"))
  expect_s3_class(fit, "quenfold_nca")
  expect_identical(names(fit), c("subject", "period", "AUCLST", "CMAX"))
  expect_identical(as.data.frame(fit),
                   as.data.frame(whole[, c("subject", "period", "AUCLST", "CMAX")]))
  # A result of some columns still reads its samples.
  expect_identical(lambda_z_points(fit), lambda_z_points(whole))
  expect_error(run_partitioned(cut_by_subject(d), columns = c("CMAX", "AUCX")),
               "`columns`: `AUCX` is not a column of the result")
})

test_that("a parameter only some partitions have is kept, NA in the others", {
  d <- partition_study()
  d$tau <- ifelse(d$subject > 6, 24, NA)
  arguments <- list(by = c("subject", "period"), dose = 100, tau = "tau")
  whole <- do.call(nca, c(list(d), arguments))
  fit <- do.call(nca_partitioned, c(list(cut_by_subject(d)), arguments,
                                    list(columns = "AUCTAU")))
  expect_identical(fit$AUCTAU, whole$AUCTAU)
  expect_identical(sum(!is.na(fit$AUCTAU)), 6L)
})

test_that("a profile in two partitions is refused, naming it and both partitions", {
  d <- partition_study()
  parts <- cut_by_subject(d)
  # Subject 4's second period also sits in the last partition.
  moved <- parts[[2]]$subject == 4 & parts[[2]]$period == 2
  parts[[3]] <- rbind(parts[[3]], parts[[2]][moved, ])
  files <- write_partitions(parts, "rds", saveRDS)
  expect_error(run_partitioned(files),
               paste0("Profile subject = 4, period = 2 is in partition 2 ",
                      "\\(`part-2.rds`\\) and partition 3 \\(`part-3.rds`\\)"))
})

test_that("bad sources and arguments are refused before any partition is read", {
  d <- partition_study()
  dir <- withr::local_tempdir()
  text <- file.path(dir, "samples.txt")
  writeLines("x", text)
  cases <- list(
    list(source = d, args = list(), msg = "`source` must be files"),
    list(source = list(), args = list(), msg = "`source` must be files"),
    list(source = list(d, 3), args = list(), msg = "`source\\[\\[2\\]\\]` must be"),
    list(source = text, args = list(),
         msg = "samples.txt` is not a file of a kind read here \\(.parquet, .csv, .rds\\)"),
    list(source = file.path(dir, "gone.rds"), args = list(),
         msg = "gone.rds` does not exist"),
    list(source = list(d), args = list("subject"), msg = "must be named"),
    list(source = list(d), args = list(byy = "subject"),
         msg = "`byy` is not an argument of nca()"),
    list(source = list(d), args = list(data = d), msg = "`data` is not taken"),
    list(source = list(d), args = list(doses = d), msg = "`doses` is not taken"),
    list(source = list(d), args = list(columns = 3), msg = "`columns` must be")
  )
  for (case in cases) {
    expect_error(do.call(nca_partitioned, c(list(case$source), case$args)),
                 case$msg, class = "quenfold_error")
  }
})

test_that("a failure in a partition names the partition and stays in our words", {
  d <- partition_study()
  dir <- withr::local_tempdir()
  broken <- file.path(dir, "broken.rds")
  writeLines("not serialised", broken)
  files <- c(write_partitions(cut_by_subject(d)[1:2], "rds", saveRDS), broken)
  cases <- list(
    list(source = files[1:2], args = list(by = "subject", conc = "level"),
         msg = "^Partition 1 \\(`part-1.rds`\\): `conc`"),
    list(source = files, args = list(by = c("subject", "period")),
         msg = "^Partition 3 \\(`broken.rds`\\): `broken.rds` could not be read as a table")
  )
  for (case in cases) {
    expect_error(do.call(nca_partitioned, c(list(case$source), case$args)),
                 case$msg, class = "quenfold_error")
  }
})

test_that("a worker lost by the future plan is told in our words", {
  lost <- function() {
    stop(structure(class = c("FutureError", "error", "condition"),
                   list(message = "connection to the worker was lost", call = NULL)))
  }
  expect_error(asNamespace("quenfold")$without_future_errors(lost()),
               "^A worker of the future plan stopped before returning its partitions",
               class = "quenfold_error")
  expect_identical(asNamespace("quenfold")$without_future_errors(3), 3)
})

test_that("messages of a partition's analysis say which partition they are about", {
  d <- partition_study()
  d$blq <- NULL
  d$conc[is.na(d$conc)] <- 0
  d$conc[d$subject == 8 & d$time == 6] <- NA
  expect_message(
    nca_partitioned(cut_by_subject(d), by = c("subject", "period"), lloq = "lloq"),
    "^Partition 3 \\(a data frame\\): .*samples without a concentration")
})

test_that("a partition without rows gives no profiles", {
  d <- partition_study()
  parts <- c(cut_by_subject(d), list(d[0, ]))
  expect_identical(as.data.frame(run_partitioned(parts)),
                   as.data.frame(do.call(nca, c(list(d), partition_arguments))))
  expect_error(run_partitioned(list(d[0, ])), "`source` holds no rows")
})

test_that("a database source is checked where it is described and where it is read", {
  skip_if_not_installed("RSQLite")
  d <- partition_study()
  source <- sqlite_source(d, 3)
  connect <- source$connect
  with_unkeyed <- function() {
    con <- connect()
    DBI::dbExecute(con, 'INSERT INTO "pk samples" (time, conc) VALUES (1, 2)')
    con
  }
  cases <- list(
    list(call = quote(db_partitions("db", "t", "subject")), msg = "`connect` must be a function"),
    list(call = quote(db_partitions(connect, 3, "subject")), msg = "`table` must be a table name"),
    list(call = quote(db_partitions(connect, "t", c("a", "b"))), msg = "`key` must be the name of a column"),
    list(call = quote(db_partitions(connect, "t", "subject", 0)), msg = "`partitions` must be a whole number"),
    list(call = quote(nca_partitioned(db_partitions(function() NULL, "t", "subject"))),
         msg = "`connect` did not return a DBI connection"),
    list(call = quote(nca_partitioned(db_partitions(connect, "absent", "subject"))),
         msg = "`table` is not a table of the database"),
    list(call = quote(nca_partitioned(db_partitions(connect, "pk samples", "patient"))),
         msg = "`table` has no column `patient`"),
    list(call = quote(nca_partitioned(db_partitions(connect, "pk samples", "subject"),
                                      time = "hour")),
         msg = "`table` has no column `hour`"),
    list(call = quote(nca_partitioned(db_partitions(with_unkeyed, "pk samples", "subject"))),
         msg = "`table` has rows without a `subject` \\(1 of them\\)")
  )
  for (case in cases) {
    expect_error(eval(case$call), case$msg, class = "quenfold_error")
  }
})

test_that("a table's name and key are quoted as identifiers, never read as SQL", {
  skip_if_not_installed("RSQLite")
  d <- partition_study()
  d[["subject; DROP TABLE x"]] <- d$subject
  source <- sqlite_source(d, 2)
  fit <- nca_partitioned(db_partitions(source$connect, "pk samples",
                                       "subject; DROP TABLE x", 3),
                         by = c("subject; DROP TABLE x", "period"),
                         columns = "CMAX")
  expect_identical(fit$`subject; DROP TABLE x`, rep(1:9, each = 2))
  con <- source$connect()
  on.exit(DBI::dbDisconnect(con))
  expect_identical(DBI::dbListTables(con), "pk samples")
})

test_that("a study beyond 32-bit sample counts is refused with the partitioned route", {
  check <- asNamespace("quenfold")$check_sample_count
  expect_silent(check(10))
  expect_silent(check(.Machine$integer.max))
  expect_error(check(3e9),
               paste("3,000,000,000 samples, more than the 2,147,483,647.*",
                     "nca_partitioned\\(\\)"), class = "quenfold_error")
})

# Theophylline cut into subjects 1-6 and 7-12, with numeric subjects.
theoph_partitions <- function() {
  th <- as.data.frame(datasets::Theoph)
  th$Subject <- as.integer(as.character(th$Subject))
  list(whole = th, parts = unname(split(th, th$Subject > 6)))
}

test_that("tables of rows per profile are cut per partition, as one call reads them", {
  th <- theoph_partitions()
  windows <- data.frame(Subject = c(1, 8), start = 0, end = c(12, 6))
  ranges <- data.frame(Subject = c(2, 9), start = c(3, 4), end = c(25, 25))
  cases <- list(
    intervals = list(intervals = windows),
    `intervals beside partial` = list(intervals = windows,
                                      partial = data.frame(start = 0, end = 4)),
    ranges = list(lambda_z = lambda_z_control(ranges = ranges)),
    both = list(intervals = windows, lambda_z = lambda_z_control(ranges = ranges))
  )
  arguments <- list(time = "Time", by = "Subject", dose = 320)
  for (kind in names(cases)) {
    given <- c(arguments, cases[[kind]])
    whole <- do.call(nca, c(list(th$whole), given))
    fit <- do.call(nca_partitioned, c(list(th$parts), given))
    expect_identical(as.data.frame(fit), as.data.frame(whole), label = kind)
    expect_identical(nca_reasons(fit), nca_reasons(whole), label = kind)
    expect_identical(as_pp(fit, usubjid = "Subject", studyid = "S"),
                     as_pp(whole, usubjid = "Subject", studyid = "S"), label = kind)
    # The combined result re-runs with the whole tables.
    expect_identical(as.data.frame(update(fit, auc_method = "linear")),
                     as.data.frame(update(whole, auc_method = "linear")),
                     label = kind)
  }
})

test_that("a row of intervals without some `by` columns applies wherever it matches", {
  d <- partition_study()
  cases <- list(
    period = data.frame(period = 2, start = 0, end = 6),
    subject = data.frame(subject = c(2, 8), start = 1, end = c(8, 12)),
    # Windows that only the last partition's profiles ask for.
    `last partition` = data.frame(subject = 8, period = 1:2, start = 0, end = 4)
  )
  for (kind in names(cases)) {
    whole <- do.call(nca, c(list(d), partition_arguments,
                            list(intervals = cases[[kind]])))
    fit <- run_partitioned(cut_by_subject(d), intervals = cases[[kind]])
    expect_identical(as.data.frame(fit), as.data.frame(whole), label = kind)
    expect_identical(nca_reasons(fit), nca_reasons(whole), label = kind)
  }
})

test_that("a row per profile that names no profile of any partition is refused", {
  th <- theoph_partitions()
  cases <- list(
    list(args = list(intervals = data.frame(Subject = c(1, 99), start = 0, end = 6)),
         msg = "^`intervals` row 2 \\(Subject = 99\\) matches no profile of any partition"),
    list(args = list(lambda_z = lambda_z_control(
           ranges = data.frame(Subject = c(99, 2), start = 3, end = 25))),
         msg = "^`lambda_z\\$ranges` lists profile Subject = 99, which is in no partition"),
    # Its shape is checked before any partition is read.
    list(args = list(intervals = data.frame(Patient = 1, start = 0, end = 6)),
         msg = "^`intervals` column `Patient` is neither")
  )
  for (case in cases) {
    expect_error(do.call(nca_partitioned, c(list(th$parts), case$args,
                                            list(time = "Time", by = "Subject"))),
                 case$msg, class = "quenfold_error")
  }
})

test_that("csv files read alike whatever each one holds", {
  th <- theoph_partitions()$whole
  # Zero-padded keys under a name R would rewrite, and exclusion reasons
  # that only the first partition has.
  th$`Subject ID` <- sprintf("%03d", th$Subject)
  th$Subject <- NULL
  th$EXREASON <- ""
  th$EXREASON[th$`Subject ID` == "001" & th$Time > 20] <- "vomited"
  files <- write_partitions(unname(split(th, th$`Subject ID` > "006")), "csv",
                            function(p, f) utils::write.csv(p, f, row.names = FALSE))
  arguments <- list(time = "Time", by = "Subject ID", dose = 320,
                    exclude = "EXREASON")
  whole <- do.call(nca, c(list(th), arguments))
  fit <- do.call(nca_partitioned, c(list(files), arguments))
  expect_identical(fit$`Subject ID`, sprintf("%03d", 1:12))
  expect_identical(as.data.frame(fit), as.data.frame(whole))
  expect_identical(sum(fit$n_excluded), 1L)
})

test_that("csv columns are typed by what their values are written as", {
  type <- asNamespace("quenfold")$type_csv_column
  cases <- list(
    list(values = c("1", "12", ""), key = TRUE, codes = FALSE, out = c(1L, 12L, NA)),
    list(values = c("001", "012"), key = TRUE, codes = FALSE, out = c("001", "012")),
    list(values = c("1.0", "2"), key = TRUE, codes = FALSE, out = c("1.0", "2")),
    list(values = c("1.0", "2"), key = FALSE, codes = FALSE, out = c(1, 2)),
    list(values = c("2.5", "NA"), key = TRUE, codes = FALSE, out = c(2.5, NA)),
    list(values = c("", "NA"), key = FALSE, codes = FALSE, out = c(NA_real_, NA)),
    list(values = c("", ""), key = FALSE, codes = TRUE, out = c("", "")),
    list(values = c("TRUE", "FALSE"), key = FALSE, codes = TRUE, out = c(TRUE, FALSE)),
    list(values = c("Y", ""), key = FALSE, codes = TRUE, out = c("Y", NA))
  )
  for (case in cases) {
    expect_identical(type(case$values, key = case$key, codes = case$codes),
                     case$out, label = paste(case$values, collapse = ","))
  }
})

test_that("a key read as a factor in one partition and text in another is one key", {
  x <- as.data.frame(datasets::Theoph)
  x$Subject <- as.character(x$Subject)
  first <- x[x$Subject %in% c("3", "7", "11"), ]
  first$Subject <- factor(first$Subject)
  second <- x[x$Subject %in% c("1", "2"), ]
  fit <- nca_partitioned(list(first, second), time = "Time", by = "Subject",
                         dose = 320, columns = "CMAX")
  expect_identical(fit$Subject, c("11", "3", "7", "1", "2"))
  expect_identical(fit$CMAX, vapply(fit$Subject, function(s) {
    max(x$conc[x$Subject == s])
  }, 0, USE.NAMES = FALSE))
  expect_identical(nrow(lambda_z_points(fit[fit$Subject == "7", ])) > 0, TRUE)
  # Values, not codes, are compared: the same subject in both is refused.
  second$Subject[second$Subject == "1"] <- "7"
  expect_error(nca_partitioned(list(first, second), time = "Time",
                               by = "Subject"),
               "Profile Subject = 7 is in partition 1 .* and partition 2",
               class = "quenfold_error")
})

test_that("dose records stacked with the samples are cut with their subjects", {
  samples <- crossover_samples
  samples$EVID <- 0L
  samples$DOSE <- NA_real_
  doses <- crossover_doses
  doses$EVID <- 1L
  # The dose rows name no analyte of the samples: they dose both.
  doses$ANALYTE <- "DOSE"
  doses$SEQUENCE <- samples$SEQUENCE[match(doses$USUBJID, samples$USUBJID)]
  doses$NOMTIME <- doses$TIME
  doses$CONC <- NA_real_
  doses$BLQFL <- ""
  doses$LLOQ <- 2
  stacked <- rbind(samples, doses[names(samples)])
  arguments <- list(time = "TIME", conc = "CONC",
                    by = c("USUBJID", "PERIOD", "ANALYTE"), evid = "EVID",
                    dose = "DOSE", tau = 24, lloq = "LLOQ",
                    blq = blq_rules(flag = "BLQFL"))
  # The missed dose of the study is told once per analysis.
  whole <- suppressMessages(do.call(nca, c(list(stacked), arguments)))
  subjects <- sort(unique(stacked$USUBJID))
  later <- stacked$USUBJID %in% subjects[-(1:12)]
  parts <- list(stacked[!later, ], stacked[later, ])
  fit <- suppressMessages(do.call(nca_partitioned, c(list(parts), arguments)))
  expect_identical(as.data.frame(fit), as.data.frame(whole))
  expect_identical(nca_reasons(fit), nca_reasons(whole))
  expect_identical(lambda_z_points(fit), lambda_z_points(whole))
})

test_that("messages show a partition's keys and files as they are", {
  describe <- asNamespace("quenfold")$describe_partition
  query <- function(first, last) {
    list(kind = "query", key = "subject", first = first, last = last)
  }
  files <- function(n) list(kind = "files", files = sprintf("/data/p%d.rds", seq_len(n)))
  cases <- list(
    list(partition = query("", "S07"), out = 'partition 2 (`subject` from "" to "S07")'),
    list(partition = query("a\tb", "S\n1"),
         out = 'partition 2 (`subject` from "a\\tb" to "S\\n1")'),
    list(partition = query(1L, 100000L), out = "partition 2 (`subject` from 1 to 100000)"),
    list(partition = files(1), out = "partition 2 (`p1.rds`)"),
    list(partition = files(2), out = "partition 2 (`p1.rds` and 1 more file)"),
    list(partition = files(3), out = "partition 2 (`p1.rds` and 2 more files)")
  )
  for (case in cases) {
    expect_identical(describe(case$partition, 2), case$out)
  }
  expect_error(nca_partitioned(list()), "not an empty list: give at least one partition",
               class = "quenfold_error")
})

test_that("a file that cannot be read says why", {
  dir <- withr::local_tempdir()
  empty <- file.path(dir, "empty.csv")
  file.create(empty)
  listed <- file.path(dir, "listed.rds")
  saveRDS(list(a = 1), listed)
  cases <- list(
    list(file = empty, msg = "`empty.csv` could not be read as a table: \"no lines available in input\""),
    list(file = listed, msg = "`listed.rds` could not be read as a table: it holds of type list")
  )
  for (case in cases) {
    expect_error(nca_partitioned(case$file, by = "subject"), case$msg,
                 class = "quenfold_error")
  }
})

test_that("the error of the user's connect() is quoted, with the partition", {
  skip_if_not_installed("RSQLite")
  source <- sqlite_source(partition_study(), 3)
  connect <- source$connect
  # It opens the connection that describes the table, then fails.
  calls <- 0
  flaky <- function() {
    calls <<- calls + 1
    if (calls > 1) stop("the server went away")
    connect()
  }
  cases <- list(
    list(source = db_partitions(function() stop("no such host"), "pk samples", "subject"),
         msg = "^`connect` failed: \"no such host\""),
    list(source = db_partitions(flaky, "pk samples", "subject", 3),
         msg = "^Partition 1 \\(`subject` from 1 to 3\\): `connect` failed: \"the server went away\"")
  )
  for (case in cases) {
    expect_error(do.call(nca_partitioned, c(list(case$source), partition_arguments)),
                 case$msg, class = "quenfold_error")
  }
})

test_that("a failure of the future plan names the partition and says what failed", {
  failing <- function(class, message, label = NULL) {
    stop(structure(class = c(class, "FutureError", "error", "condition"),
                   list(message = message, call = NULL),
                   future = list(label = label)))
  }
  without <- asNamespace("quenfold")$without_future_errors
  cases <- list(
    list(error = quote(failing("FutureError", "connection to the worker was lost",
                               "quenfold-partition-3")),
         msg = "^The worker of partition 3 stopped before returning its result \\(out of memory\\?\\)"),
    list(error = quote(failing("UnexpectedFutureResultError", "unexpected result",
                               "quenfold-partition-2")),
         msg = "^The worker of partition 2 stopped: the plan brought back no result from it"),
    list(error = quote(failing("FutureError", "something else")),
         msg = "^A worker of the future plan stopped: the future plan could not run")
  )
  for (case in cases) {
    expect_error(without(eval(case$error)), case$msg, class = "quenfold_error")
  }
})
