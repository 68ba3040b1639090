# The record a result keeps: its profiles stay aligned with their samples
# whatever order the rows are read in.

three <- data.frame(id = rep(c("a", "b", "c"), each = 6),
                    time = rep(c(0, 1, 2, 4, 8, 12), 3),
                    conc = c(0, 9, 7, 4, 2, NA, 0, 8, 6, 4, 2, 1, 0, 7, 6, 3, 1.5, NA))
ranges <- data.frame(id = "c", start = 1, end = 4)

test_that("reordered and combined results keep each profile's own samples", {
  fit <- nca(three, by = "id", lambda_z = lambda_z_control(ranges = ranges))
  used <- function(points, id) points$time[points$id == id & points$lambda_z]
  whole <- lambda_z_points(fit)
  expect_identical(used(whole, "c"), c(1, 2, 4))
  for (reordered in list(fit[c(3, 1, 2), ], rbind(fit[c(3, 1), ], fit[2, ]))) {
    points <- lambda_z_points(reordered)
    for (id in c("a", "b", "c")) {
      expect_identical(used(points, id), used(whole, id), label = id)
    }
    expect_silent(pdf_plot(reordered))
  }
  both <- rbind(fit[c(3, 1), ], fit[2, ])
  expect_identical(as.data.frame(update(both, auc_method = "linear")),
                   as.data.frame(update(fit, auc_method = "linear")))
})

test_that("update() of a subset keeps the ranges of its own profiles", {
  fit <- nca(three, by = "id", lambda_z = lambda_z_control(ranges = ranges))
  expect_identical(update(fit[fit$id == "a", ], auc_method = "linear")$LAMZMTD,
                   "best fit")
  expect_identical(update(fit[fit$id == "c", ], auc_method = "linear")$LAMZMTD,
                   "range")
})

test_that("results combine whatever their dosing and however their controls were called", {
  a <- nca(three[three$id == "a", ], by = "id", dose = 10,
           lambda_z = lambda_z_control(min_points = 3))
  b <- nca(three[three$id == "b", ], by = "id", dose = 20)
  both <- rbind(a, b)
  expect_identical(both$CMAXD, c(a$CMAXD, b$CMAXD))
  expect_identical(lambda_z_points(both)$lambda_z,
                   c(lambda_z_points(a)$lambda_z, lambda_z_points(b)$lambda_z))
})

test_that("the standard subject key is a key like any other", {
  d <- transform(three, USUBJID = paste0("STUDY-", id))
  fit <- nca(d, by = "USUBJID")
  expect_identical(unique(as_pp(fit)$USUBJID), unique(d$USUBJID))
})

test_that("parts combine in the order of one analysis of all, whatever ran them", {
  routed <- transform(three, route = ifelse(id == "c", "bolus", "extravascular"))
  whole <- nca(routed, by = "id", dose = 10, route = "route")
  oral <- nca(routed[routed$id != "c", ], by = "id", dose = 10, route = "route",
              threads = 2)
  bolus <- nca(routed[routed$id == "c", ], by = "id", dose = 10, route = "route")
  for (both in list(rbind(oral, bolus), rbind(bolus, oral)[c(2, 3, 1), ])) {
    expect_identical(names(both), names(whole))
    expect_identical(lapply(as.data.frame(both), identity),
                     lapply(as.data.frame(whole), identity))
  }
})

test_that("parts dosed differently combine under the union of their columns", {
  th <- as_plain_frame(datasets::Theoph)
  th$TAU <- ifelse(as.integer(as.character(th$Subject)) <= 6, NA, 24)
  single <- nca(th[is.na(th$TAU), ], time = "Time", by = "Subject", dose = 320,
                tau = "TAU")
  steady <- nca(th[!is.na(th$TAU), ], time = "Time", by = "Subject", dose = 320,
                tau = "TAU")
  both <- rbind(single, steady)
  whole <- nca(th, time = "Time", by = "Subject", dose = 320, tau = "TAU")
  expect_setequal(names(both), names(whole))
  expect_identical(as.data.frame(both)[order(both$Subject), names(whole)],
                   as.data.frame(whole)[order(whole$Subject), ], ignore_attr = TRUE)
  oral <- nca(th[th$Subject == 1, ], time = "Time", by = "Subject", dose = 320)
  bolus <- nca(th[th$Subject == 2, ], time = "Time", by = "Subject", dose = 100,
               route = "bolus")
  mixed <- rbind(oral, bolus)
  expect_output(print(mixed), "extravascular, bolus")
  expect_error(update(mixed, auc_method = "linear"), "dosed by different settings")
  caller <- conditionCall(tryCatch(rbind(oral, oral), error = identity))
  expect_identical(caller, quote(rbind()))
})

test_that("a result whose key column was renamed or recoded says so", {
  fit <- nca(three, by = "id")
  renamed <- fit
  names(renamed)[1] <- "ID"
  expect_error(lambda_z_points(renamed), "has lost its key column `id`")
  expect_error(nca_reasons(renamed), "has lost its key column `id`")
  recoded <- fit
  recoded$id <- toupper(recoded$id)
  expect_error(lambda_z_points(recoded), "its keys were changed")
  expect_identical(nrow(as_pp(nca(three, by = "id", units = nca_units("h", "mg/L"))[0, ],
                               usubjid = "id")), 0L)
  expect_error(update(fit[0, ], auc_method = "linear"), "no profiles to analyse again")
})

test_that("a result without its samples has the same table, records and summary", {
  coarse <- three
  fine <- transform(three, id = paste0(id, "2"), conc = conc + 0.123)
  both <- rbind(coarse, fine)[rev(seq_len(nrow(three) * 2)), ]
  kept <- nca(both, by = "id", dose = 10)
  lean <- rbind(nca(coarse, by = "id", dose = 10, keep_samples = FALSE),
                nca(fine, by = "id", dose = 10, keep_samples = FALSE))
  lean <- lean[match(kept$id, lean$id), ]
  expect_equal(as.data.frame(lean), as.data.frame(kept), ignore_attr = TRUE)
  cdisc <- function(f) as_pp(f, usubjid = "id", studyid = "S1")
  # The rounding follows the finest data of either part.
  expect_identical(cdisc(lean), cdisc(kept))
  expect_identical(as_adpp(lean, usubjid = "id", studyid = "S1"),
                   as_adpp(kept, usubjid = "id", studyid = "S1"))
  expect_identical(summary(lean), summary(kept))
})

test_that("a result without its samples does not hold a sorted copy of them", {
  many <- data.frame(id = rep(1:200, each = 12), time = rep(0:11, 200))
  many$conc <- round(10 * exp(-0.2 * many$time) + many$id / 10, 2)
  shuffled <- many[rev(seq_len(nrow(many))), ]
  size <- function(keep) {
    as.numeric(object.size(nca(shuffled, by = "id", keep_samples = keep)))
  }
  # Nearly all of the sorted times and concentrations are saved.
  expect_gte(size(TRUE) - size(FALSE), 0.9 * 2 * 8 * nrow(many))
})

test_that("what reads the samples asks for the data, or refuses, without them", {
  kept <- nca(three, by = "id", dose = 10)
  lean <- nca(three, by = "id", dose = 10, keep_samples = FALSE)
  refusals <- list(
    list(function() lambda_z_points(lean), "`fit`.*keep_samples = FALSE.*`data =`"),
    list(function() plot(lean), "`x`.*keep_samples = FALSE.*`data =`"),
    list(function() update(lean, auc_method = "linear"), "`object`.*`data =`"),
    list(function() apply_review(lean, NULL), "review.*keep_samples = TRUE"),
    list(function() rbind(kept[1, ], lean[2, ]), "with and without their samples"),
    list(function() write_outputs(lean, tempfile(), formats = "png"),
         "drawing its figures.*xlsx"),
    list(function() be_checks(lean, subject = "id", period = "id", treatment = "id"),
         "`fit`.*pre-dose samples.*keep_samples = TRUE")
  )
  for (case in refusals) {
    expect_error(case[[1]](), case[[2]], class = "quenfold_error")
  }
  expect_identical(lambda_z_points(lean, three), lambda_z_points(kept))
  drawn <- function(pages) ggplot2::layer_data(pages[[1]])
  expect_identical(drawn(plot(lean, data = three)), drawn(plot(kept)))
  again <- update(lean, data = three, auc_method = "linear")
  expect_identical(as.data.frame(again),
                   as.data.frame(update(kept, auc_method = "linear")))
  # The re-run keeps the choice of its result, and the data stand in for
  # the samples of its own profiles only.
  expect_error(lambda_z_points(again), "keep_samples = FALSE")
  expect_identical(as.data.frame(update(lean[2, ], data = three, auc_method = "linear")),
                   as.data.frame(update(kept[2, ], auc_method = "linear")))
  expect_error(update(lean, data = three[three$id != "c", ]),
               "does not hold profile id = c", class = "quenfold_error")
})

test_that("combined parts are rounded by the precision of the data they came from", {
  finer <- three
  finer$conc[finer$id == "a"] <- finer$conc[finer$id == "a"] + 0.001
  rounded <- function(keep) {
    fit <- nca(finer, by = "id", dose = 10, keep_samples = keep)
    list(whole = round_results(fit)$CMAX[2:3],
         parts = round_results(rbind(fit[3, ], fit[2, ]))$CMAX[2:1])
  }
  # Profile a's three decimals set the study's: CMAX 8 of b is "8.000".
  expect_identical(rounded(TRUE), list(whole = c("8.000", "7.000"),
                                       parts = c("8.000", "7.000")))
  expect_identical(rounded(FALSE), rounded(TRUE))
})

test_that("a key that is a factor in one part and text in another joins by its labels", {
  coded <- three[three$id != "c", ]
  coded$id <- factor(coded$id, levels = c("b", "a"))
  both <- rbind(nca(coded, by = "id"), nca(three[three$id == "c", ], by = "id"))
  whole <- nca(three, by = "id")
  expect_identical(both$id, c("b", "a", "c"))
  expect_identical(attr(both, "record")$keys$id, c("b", "a", "c"))
  expect_identical(both$AUCLST, whole$AUCLST[c(2, 1, 3)])
  points <- lambda_z_points(both)
  expect_identical(points$conc[as.character(points$id) == "c"],
                   three$conc[three$id == "c"])
})

test_that("the table reads each profile's route and the other dosing as the record holds it", {
  d <- data.frame(id = rep(c("a", "b", "c"), each = 4), time = rep(c(0, 1, 2, 4), 3),
                  conc = c(0, 8, 4, 2, 0, 6, 3, 1, 0, 5, 2, 1))
  record <- attr(nca(d, by = "id", dose = 10, tau = 4), "record")
  dosing <- study_dosing(record)
  expect_identical(dosing$route, rep("extravascular", 3))
  expect_identical(dosing$routes, "extravascular")
  expect_identical(dosing[c("dose", "tau", "dose_time")],
                   list(dose = 10, tau = 4, dose_time = 0))
  d$route <- rep(c("bolus", "extravascular", "bolus"), each = 4)
  record <- attr(nca(d, by = "id", route = "route"), "record")
  expect_identical(study_dosing(record)$routes, c("bolus", "extravascular"))
})

test_that("a record keeps its own copy of every data.table column it reads", {
  skip_if_not_installed("data.table")
  dt <- data.table::data.table(
    id = rep(1:2, each = 4), time = rep(c(0, 1, 2, 4), 2),
    conc = c(0, 5, 3, 1, 0, 6, 4, 2), arm = rep(c("A", "B"), each = 4),
    out = c(FALSE, FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
    fit_out = c(FALSE, FALSE, FALSE, FALSE, FALSE, FALSE, TRUE, FALSE),
    nominal = rep(c(0, 1, 2, 4), 2)
  )
  fit <- nca(dt, by = "id", carry = "arm", exclude = "out", nominal_time = "nominal",
             lambda_z = lambda_z_control(exclude = "fit_out"))
  # A copy of the record that shares no memory with it.
  before <- unserialize(serialize(attr(fit, "record"), NULL))
  expect_identical(before$columns$nominal, dt$nominal)
  expect_identical(before$flags$lz_exclude, dt$fit_out)
  # Assignments by reference to some rows change the columns in place.
  rows <- c(1L, 3L, 7L)
  for (column in c("time", "conc", "nominal")) {
    data.table::set(dt, i = rows, j = column, value = dt[[column]][rows] + 1)
  }
  for (column in c("out", "fit_out")) {
    data.table::set(dt, i = rows, j = column, value = !dt[[column]][rows])
  }
  data.table::set(dt, i = rows, j = "arm", value = "C")
  expect_identical(attr(fit, "record"), before)
})
