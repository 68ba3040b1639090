# Plain-R reference calculations, written independently of the package, for
# comparing nca() with a second method.

reference_auc <- function(t, c, log_down = TRUE, moment = FALSE) {
  total <- 0
  for (i in seq_len(length(t) - 1)) {
    dt <- t[i + 1] - t[i]
    a <- c[i]
    b <- c[i + 1]
    if (log_down && b < a && b > 0) {
      k <- log(a / b) / dt
      total <- total + if (moment) {
        (a * t[i] - b * t[i + 1]) / k + (a - b) / k^2
      } else {
        (a - b) / k
      }
    } else {
      total <- total + if (moment) (a * t[i] + b * t[i + 1]) * dt / 2 else
        (a + b) * dt / 2
    }
  }
  total
}

# Best-fit terminal phase by lm(): the largest adjusted R-squared among
# windows of the last 3, 4, ... points after Cmax, preferring more points
# within the tolerance.
reference_lambda_z <- function(t, c, tolerance = 1e-4, include_cmax = FALSE) {
  tmax <- t[which.max(c)]
  keep <- (if (include_cmax) t >= tmax else t > tmax) & c > 0
  tc <- t[keep]
  cc <- c[keep]
  m <- length(tc)
  if (m < 3) return(NULL)
  fits <- lapply(3:m, function(k) {
    idx <- (m - k + 1):m
    model <- stats::lm(log(cc[idx]) ~ tc[idx])
    s <- summary(model)
    list(n = k, lambda = -unname(stats::coef(model)[2]),
         intercept = unname(stats::coef(model)[1]), adj_r2 = s$adj.r.squared,
         r2 = s$r.squared)
  })
  fits <- Filter(function(f) f$lambda > 0, fits)
  adj <- vapply(fits, `[[`, numeric(1), "adj_r2")
  close <- fits[adj >= max(adj) - tolerance]
  close[[which.max(vapply(close, `[[`, numeric(1), "n"))]]
}

`%||%` <- function(x, y) if (is.null(x)) y else x

# The best-fit rule applied by hand to the windows of terminal_windows():
# candidates after Cmax, positive, later than start_after; windows with a
# positive lambda_z; the largest adjusted R-squared, and within the
# tolerance of it the most points.
reference_best_fit <- function(t, c, control, tolerance = 1e-4) {
  tmax <- t[which.max(c)]
  keep <- t > tmax & c > 0 & t > (control$start_after %||% -Inf)
  m <- sum(keep)
  if (m < control$min_points) return(NULL)
  sizes <- control$min_points:min(m, control$max_points)
  windows <- terminal_windows(t[keep], c[keep], sizes = sizes,
                              weighting = control$weighting)
  windows <- windows[windows$lambda_z > 0, ]
  if (nrow(windows) == 0) return(NULL)
  close <- windows[windows$adj_r2 >= max(windows$adj_r2) - tolerance, ]
  close[which.max(close$n), ]
}

# A data set without the classes that change how it is subset (nlme's
# groupedData keeps only the levels present).
as_plain_frame <- function(x) {
  class(x) <- "data.frame"
  x
}

# The example crossover analysed as its help page shows, with the messages
# of its missed dose kept quiet.
crossover_fit <- function() {
  suppressMessages(nca(crossover_samples, time = "TIME", conc = "CONC",
                       by = c("USUBJID", "PERIOD", "ANALYTE"), doses = crossover_doses,
                       dose = "DOSE", tau = 24, lloq = "LLOQ",
                       blq = blq_rules(flag = "BLQFL"), carry = c("SEQUENCE", "TREATMENT")))
}
