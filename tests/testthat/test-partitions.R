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
