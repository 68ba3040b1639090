# Report tables of a summary: layouts, labels, rounding, and what they say
# of values that cannot be summarised.

theoph <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320,
              units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
codes <- c("CMAX", "TMAX", "AUCIFO", "LAMZHL", "CLFO", "AUCPEO")
s <- summary(theoph, parameters = codes)

geometric_mean <- function(x) exp(mean(log(x)))
geometric_cv <- function(x) sqrt(exp(var(log(x))) - 1) * 100
# Significant figures with trailing zeros, written independently of the
# package's rounding.
figures <- function(x, k = 3) {
  sub("\\.$", "", formatC(signif(x, k), digits = k, format = "fg", flag = "#"))
}

# Theoph with a subject whose samples are all zero (a missed dose), in an
# arm of its own beside two arms of six.
with_zeros <- local({
  data <- datasets::Theoph
  data$Subject <- as.character(data$Subject)
  missed <- data.frame(Subject = "13", Time = c(0, 1, 2, 4, 8), conc = 0)
  fit <- nca(rbind(data[c("Subject", "Time", "conc")], missed), time = "Time",
             by = "Subject")
  fit$arm <- ifelse(fit$Subject == "13", "C", ifelse(as.integer(fit$Subject) %% 2 == 0, "A", "B"))
  fit
})

test_that("the CSR layout has a row per parameter and statistic, a column per group", {
  csr <- format(s, layout = "csr")
  expect_identical(names(csr), c("Parameter", "PPTESTCD", "Statistic", "All (N = 12)"))
  expect_identical(unique(csr$Parameter),
                   c("Cmax (mg/L)", "tmax (h)", "AUC0\u2013\u221e (h*mg/L)",
                     "t\u00bd (h)", "CL/F (L/h)", "AUC%extrap (%)"))
  expect_identical(unique(csr$PPTESTCD), codes)
  expect_identical(csr$Statistic[csr$PPTESTCD == "CMAX"],
                   c("n", "geometric mean (geometric CV%)"))
  expect_identical(csr$Statistic[csr$PPTESTCD == "TMAX"], c("n", "median [min, max]"))
  expect_identical(csr$Statistic[csr$PPTESTCD == "LAMZHL"], c("n", "mean (SD)"))
  cell <- function(code) csr[["All (N = 12)"]][csr$PPTESTCD == code]
  v <- theoph$CMAX
  expect_identical(cell("CMAX"), c("12", sprintf("%.2f (%.1f)", geometric_mean(v),
                                                 geometric_cv(v))))
  t <- theoph$TMAX
  expect_identical(cell("TMAX")[2], sprintf("%.2f [%.2f, %.2f]", median(t), min(t), max(t)))
  auc <- theoph$AUCIFO
  expect_identical(cell("AUCIFO")[2], sprintf("%s (%.1f)", figures(geometric_mean(auc)),
                                              geometric_cv(auc)))
  half_life <- theoph$LAMZHL
  expect_identical(cell("LAMZHL")[2], sprintf("%s (%s)", figures(mean(half_life)),
                                              figures(sd(half_life))))
  extrapolated <- theoph$AUCPEO
  expect_identical(cell("AUCPEO")[2], sprintf("%.1f (%.1f)", mean(extrapolated),
                                              sd(extrapolated)))
})

test_that("the CSR layout can give each statistic a line of its own", {
  lines <- format(s, layout = "csr", cells = "lines")
  expect_identical(lines$Statistic[lines$PPTESTCD == "CMAX"],
                   c("n", "geometric mean", "geometric CV%"))
  expect_identical(lines$Statistic[lines$PPTESTCD == "TMAX"],
                   c("n", "median", "min", "max"))
  expect_identical(lines[["All (N = 12)"]][lines$PPTESTCD == "LAMZHL"],
                   c("12", figures(mean(theoph$LAMZHL)), figures(sd(theoph$LAMZHL))))
  expect_snapshot(print(lines[lines$PPTESTCD %in% c("CMAX", "TMAX"), ]))
})

test_that("groups head the CSR columns with their keys and N, in the order of the summary", {
  fit <- theoph
  subject <- as.integer(as.character(fit$Subject))
  fit$arm <- factor(ifelse(subject %% 2 == 0, "low", "high"), levels = c("low", "high"))
  fit$part <- ifelse(subject <= 4, 1, 2)
  fit$AUCIFO[fit$Subject %in% c("2", "4")] <- NA
  grouped <- summary(fit, by = c("arm", "part"), parameters = c("CMAX", "AUCIFO"))
  csr <- format(grouped, layout = "csr")
  expect_identical(names(csr)[-(1:3)],
                   c("low, 1 (N = 2)", "low, 2 (N = 4)", "high, 1 (N = 2)",
                     "high, 2 (N = 4)"))
  expect_identical(unlist(csr[csr$PPTESTCD == "AUCIFO" & csr$Statistic == "n", -(1:3)],
                          use.names = FALSE), c("0", "4", "2", "4"))
  expect_identical(csr[["low, 1 (N = 2)"]][csr$PPTESTCD == "AUCIFO"], c("0", "NC"))
  expect_identical(attr(csr, "groups")$profiles, c(2L, 4L, 2L, 4L))
  expect_identical(attr(csr, "caption"), "Summary of PK parameters by arm and part")
  expect_snapshot(print(csr))
})

test_that("the report layout has a cell per group and parameter, with n on request", {
  report <- format(s, layout = "report")
  expect_identical(names(report)[1:3], c("group", "CMAX (mg/L)", "TMAX (h)"))
  v <- theoph$CMAX
  cmax <- sprintf("%.2f (%.1f)", geometric_mean(v), geometric_cv(v))
  expect_identical(report[["CMAX (mg/L)"]], cmax)
  expect_match(attr(report, "footnotes"),
               paste("^Statistics: geometric mean \\(geometric CV%\\) for CMAX, AUCIFO, CLFO;",
                     "median \\[min, max\\] for TMAX; mean \\(SD\\) for LAMZHL, AUCPEO\\.$"),
               all = FALSE)
  counted <- format(s, layout = "report", n = TRUE)
  expect_identical(counted[["CMAX (mg/L)"]], paste0(cmax, ", n = 12"))
  expect_match(attr(counted, "footnotes"), "^n: profiles with a value", all = FALSE)
  expect_identical(format(s, style = "report"), report)
})

test_that("asked statistics make their own cells", {
  chosen <- summary(theoph, parameters = "CMAX", stats = c("mean", "sd", "cv", "max"))
  csr <- format(chosen, layout = "csr")
  expect_identical(csr$Statistic, c("n", "mean (SD)", "CV%", "max"))
  v <- theoph$CMAX
  expect_identical(csr[[4]], c("12", sprintf("%.2f (%.2f)", mean(v), sd(v)),
                               sprintf("%.1f", sd(v) / mean(v) * 100),
                               sprintf("%.2f", max(v))))
  expect_identical(format(chosen, layout = "report")[[2]],
                   paste(csr[[4]][-1], collapse = "; "))
})

test_that("trailing zeros are kept", {
  three <- theoph[theoph$Subject %in% c("1", "2", "3"), ]
  three$LAMZHL <- c(4.73, 5.73, 6.73)
  cases <- list(
    list(fit = three, code = "LAMZHL", cell = "5.73 (1.00)"),
    list(fit = theoph, code = "CMAXD",
         cell = sprintf("%s (%.1f)", figures(geometric_mean(theoph$CMAXD)),
                        geometric_cv(theoph$CMAXD))),
    list(fit = theoph, code = "AUMCPEO",
         cell = sprintf("%.1f (%.1f)", mean(theoph$AUMCPEO), sd(theoph$AUMCPEO)))
  )
  for (case in cases) {
    report <- format(summary(case$fit, parameters = case$code), layout = "report")
    expect_identical(report[[2]], case$cell, label = case$code)
  }
  expect_identical(cases[[2]]$cell, "0.0270 (17.0)")
})

test_that("rounding follows the report rule, or fixed decimals or figures", {
  v <- theoph$CMAX
  half_life <- theoph$LAMZHL
  cases <- list(
    list(args = list(), cmax = sprintf("%.2f (%.1f)", geometric_mean(v), geometric_cv(v)),
         half_life = sprintf("%s (%s)", figures(mean(half_life)), figures(sd(half_life)))),
    list(args = list(decimals = 1),
         cmax = sprintf("%.1f (%.1f)", geometric_mean(v), geometric_cv(v)),
         half_life = sprintf("%.1f (%.1f)", mean(half_life), sd(half_life))),
    list(args = list(rounding = "decimals", decimals = 0),
         cmax = sprintf("%.0f (%.1f)", geometric_mean(v), geometric_cv(v)),
         half_life = sprintf("%.0f (%.0f)", mean(half_life), sd(half_life))),
    list(args = list(significant = 4),
         cmax = sprintf("%s (%.1f)", figures(geometric_mean(v), 4), geometric_cv(v)),
         half_life = sprintf("%s (%s)", figures(mean(half_life), 4),
                             figures(sd(half_life), 4)))
  )
  for (case in cases) {
    report <- do.call(format, c(list(s, layout = "report"), case$args))
    label <- paste(names(case$args), case$args, collapse = ", ")
    expect_identical(report[["CMAX (mg/L)"]], case$cmax, label = label)
    expect_identical(report[["LAMZHL (h)"]], case$half_life, label = label)
  }
  expect_match(attr(format(s, significant = 4), "footnotes"),
               "statistics to 4 significant figures", all = FALSE)
})

test_that("zeros left out of geometric statistics are marked and counted", {
  positive <- function(arms) {
    v <- with_zeros$AUCLST[with_zeros$arm %in% arms]
    v[v > 0]
  }
  report <- format(summary(with_zeros, by = "arm", parameters = "AUCLST"),
                   layout = "report")
  expected <- vapply(c("A", "B"), function(arm) {
    sprintf("%s (%.1f)", figures(geometric_mean(positive(arm))),
            geometric_cv(positive(arm)))
  }, "", USE.NAMES = FALSE)
  expect_identical(report$AUCLST, c(expected, "NC\u00b9"))
  expect_match(attr(report, "footnotes"),
               "^\u00b9 Geometric statistics not calculated: no positive value; 1 zero\\.$",
               all = FALSE)

  csr <- format(summary(with_zeros, parameters = "AUCLST"), layout = "csr")
  all_arms <- positive(c("A", "B", "C"))
  expect_identical(csr[[4]], c("13", sprintf("%s (%.1f)\u00b9",
                                             figures(geometric_mean(all_arms)),
                                             geometric_cv(all_arms))))
  expect_match(attr(csr, "footnotes"),
               "^\u00b9 Geometric statistics over the 12 positive values; 1 zero\\.$",
               all = FALSE)
})

test_that("each distinct note has its own mark, in reading order", {
  fit <- with_zeros
  subject <- as.integer(fit$Subject)
  fit$arm <- c("A", "B", "C", "D")[pmin(4, (subject - 1) %/% 4 + 1)]
  fit$AUCLST[subject %in% c(1, 5, 9, 10)] <- 0
  s <- summary(fit, by = "arm", parameters = c("TMAX", "AUCLST"))
  marks <- c("\u00b9", "\u00b9", "\u00b2", "\u00b3")
  notes <- c("\u00b9 Geometric statistics over the 3 positive values; 1 zero.",
             "\u00b2 Geometric statistics over the 2 positive values; 2 zeros.",
             "\u00b3 Geometric statistics not calculated: no positive value; 1 zero.")
  report <- format(s, layout = "report")
  expect_identical(substring(report$AUCLST, nchar(report$AUCLST)), marks)
  expect_false(any(grepl("[\u00b9\u00b2\u00b3]", report$TMAX)))
  expect_identical(attr(report, "footnotes")[grepl("^[\u00b9\u00b2\u00b3]", attr(report, "footnotes"))],
                   notes)
  csr <- format(s, layout = "csr")
  auc <- unlist(csr[csr$PPTESTCD == "AUCLST" & csr$Statistic != "n", -(1:3)],
                use.names = FALSE)
  expect_identical(substring(auc, nchar(auc)), marks)
})

test_that("a statistic that cannot be computed is NC, and a footnote says why", {
  fit <- theoph
  fit$arm <- ifelse(fit$Subject == "1", "alone", "rest")
  fit$LAMZHL[fit$arm == "rest"] <- NA
  report <- format(summary(fit, by = "arm", parameters = c("CMAX", "LAMZHL")),
                   layout = "report")
  alone <- theoph$Subject == "1"
  expect_identical(report[["LAMZHL (h)"]],
                   c(sprintf("%s (NC)", figures(theoph$LAMZHL[alone])), "NC"))
  expect_identical(report[["CMAX (mg/L)"]][1], sprintf("%.2f (NC)", theoph$CMAX[alone]))
  expect_match(attr(report, "footnotes"), "^NC: not calculated", all = FALSE)
  expect_false(any(grepl("^NC", attr(format(s, layout = "report"), "footnotes"))))
})

test_that("caption, title and footnotes travel with the table and print with it", {
  csr <- format(s, layout = "csr", caption = "Summary of plasma PK parameters",
                title = "Table 14.2.1")
  expect_identical(attr(csr, "caption"), "Summary of plasma PK parameters")
  expect_identical(attr(csr, "title"), "Table 14.2.1")
  expect_identical(attr(csr, "layout"), "csr")
  shown <- capture.output(print(csr))
  expect_identical(shown[1:2], c("Table 14.2.1", "Summary of plasma PK parameters"))
  expect_true(any(grepl("^N: profiles in the group", shown)))
  expect_true(any(grepl("^Rounding: statistics of observed parameters", shown)))
  expect_identical(attr(format(s), "caption"), "Summary of PK parameters")
})

test_that("wrong layout arguments are refused, naming the argument", {
  expect_snapshot(error = TRUE, {
    format(s, layout = "wide")
    format(s, layout = "report", cells = "lines")
    format(s, decimals = 1, significant = 2)
    format(s, rounding = "decimals")
    format(s, rounding = "report", decimals = 2)
    format(s, decimals = -1)
    format(s, caption = 1)
    format(s, style = "report", layout = "csr")
    format(s, digits = 3)
  })
})
