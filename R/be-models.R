# The models of a bioequivalence analysis, on log values. Each estimator
# returns the test-minus-reference difference, its standard error and
# degrees of freedom, the within-subject variance, and (replicate designs)
# the reference's within-subject variance.

# A 2x2x2 crossover in closed form, for many groups at once: with subject,
# period and treatment effects, the treatment difference is the mean over
# the two sequences of the mean T - R difference within subjects, and the
# residual variance half the pooled variance of those differences.
crossover_2x2 <- function(d, p, groups) {
  pairs <- paired_differences(d, p)
  cell_key <- combined_key(pairs$group, pairs$sequence_code)
  cell <- match(cell_key, sort(unique(cell_key)))
  n <- tabulate(cell, max(cell, 0L))
  mean <- rowsum(pairs$diff, cell, reorder = TRUE)[, 1] / n
  ss <- rowsum((pairs$diff - mean[cell])^2, cell, reorder = TRUE)[, 1]
  first_of_cell <- match(seq_along(n), cell)
  cell_group <- pairs$group[first_of_cell]
  per_group <- function(v) rowsum(v, cell_group, reorder = TRUE)[, 1]
  sequences <- per_group(rep(1, length(n)))
  total <- per_group(n)
  df <- total - sequences
  s2d <- ifelse(sequences == 2 & df > 0, per_group(ss) / df, NA_real_)
  text <- paste(pairs$sequence[first_of_cell], n)
  # Groups without a single pair keep their row, with nothing estimated.
  at <- match(groups, as.integer(names(total)))
  data.frame(
    group = groups,
    n = ifelse(is.na(at), 0, unname(total)[at]),
    n_by_sequence = vapply(split(text, cell_group), paste, "", collapse = ", ",
                           USE.NAMES = FALSE)[at],
    estimate = unname(ifelse(sequences == 2, per_group(mean) / 2, NA_real_))[at],
    se = unname(sqrt(s2d / 4 * per_group(1 / n)))[at],
    df = unname(ifelse(is.na(s2d), NA_real_, df))[at],
    mse = unname(s2d / 2)[at],
    stringsAsFactors = FALSE
  )
}

# Per subject with both treatments once: the T - R difference of logs.
paired_differences <- function(d, p) {
  d <- d[!is.na(d[[p]]), ]
  test <- d[d$test, ]
  reference <- d[!d$test, ]
  at <- match(test$unit, reference$unit)
  keep <- !is.na(at)
  data.frame(group = test$group[keep], sequence = test$sequence[keep],
             sequence_code = test$sequence_code[keep],
             diff = test[[p]][keep] - reference[[p]][at[keep]],
             stringsAsFactors = FALSE)
}

# Subjects with both a test and a reference value, in all, and by sequence.
be_counts <- function(d, p) {
  d <- d[!is.na(d[[p]]), ]
  both <- intersect(d$unit[d$test], d$unit[!d$test])
  sequences <- d$sequence[match(both, d$unit)]
  counts <- table(factor(sequences, sort(unique(d$sequence))))
  list(n = length(both),
       n_by_sequence = paste(names(counts), counts, collapse = ", "))
}

# Any crossover with all effects fixed: subject (within sequence), period
# and treatment; the closed form of the 2x2x2 is the same model.
fixed_effects_model <- "fixed effects (subject, period, treatment)"

crossover_fixed <- function(d, p) {
  d <- d[!is.na(d[[p]]), ]
  fit <- least_squares(d[[p]], effects_matrix(d, treatment = TRUE))
  c(fit, list(model = fixed_effects_model))
}

effects_matrix <- function(d, treatment) {
  subject <- factor(d$unit)
  period <- factor(d$period_code)
  columns <- list(rep(1, nrow(d)))
  if (nlevels(subject) > 1) {
    columns <- c(columns, list(stats::model.matrix(~ subject)[, -1, drop = FALSE]))
  }
  if (nlevels(period) > 1) {
    columns <- c(columns, list(stats::model.matrix(~ period)[, -1, drop = FALSE]))
  }
  if (treatment) columns <- c(columns, list(as.double(d$test)))
  do.call(cbind, columns)
}

# Ordinary least squares: the last column's coefficient and standard error
# (NA when it is aliased), and the residual variance.
least_squares <- function(y, x) {
  fit <- stats::lm.fit(x, y)
  df <- length(y) - fit$rank
  mse <- if (df > 0) sum(fit$residuals^2) / df else NA_real_
  kept <- fit$qr$pivot[seq_len(fit$rank)]
  last <- match(ncol(x), kept)
  if (is.na(last) || df <= 0) {
    return(list(estimate = NA_real_, se = NA_real_, df = NA_real_, mse = mse))
  }
  unscaled <- chol2inv(fit$qr$qr[seq_len(fit$rank), seq_len(fit$rank), drop = FALSE])
  list(estimate = unname(fit$coefficients[ncol(x)]),
       se = sqrt(mse * unscaled[last, last]), df = df, mse = mse)
}

# The reference's within-subject variance from its replicates: subject and
# period effects fitted to the reference values alone.
reference_variance <- function(d, p) {
  d <- d[!is.na(d[[p]]) & !d$test, ]
  if (nrow(d) == 0) return(list(s2_wr = NA_real_, df_wr = NA_real_))
  fit <- stats::lm.fit(effects_matrix(d, treatment = FALSE), d[[p]])
  df <- nrow(d) - fit$rank
  list(s2_wr = if (df > 0) sum(fit$residuals^2) / df else NA_real_,
       df_wr = if (df > 0) df else NA_real_)
}

# Subject as a random effect, fitted by REML, with the degrees of freedom
# of the within-subject stratum.
crossover_mixed <- function(d, p, where) {
  d <- d[!is.na(d[[p]]), ]
  frame <- data.frame(y = d[[p]], subject = factor(d$unit),
                      sequence = factor(d$sequence), period = factor(d$period_code),
                      treatment = factor(ifelse(d$test, "T", "R"), c("R", "T")))
  fixed <- if (nlevels(frame$sequence) > 1) y ~ sequence + period + treatment else
    y ~ period + treatment
  fit <- tryCatch(
    nlme::lme(fixed, random = ~ 1 | subject, data = frame, method = "REML"),
    error = function(e) {
      abort_arg("`model`: the mixed model of %s could not be fitted%s (%s); model = \"fixed\" may apply.",
                p, where, conditionMessage(e))
    }
  )
  table <- summary(fit)$tTable
  list(estimate = table["treatmentT", "Value"], se = table["treatmentT", "Std.Error"],
       df = table["treatmentT", "DF"], mse = fit$sigma^2,
       model = "mixed (subject random; REML)")
}

# A parallel design: the difference of the two groups' mean logs, by
# Welch's test or with a pooled variance.
parallel_groups <- function(d, p, variance) {
  d <- d[!is.na(d[[p]]), ]
  y_t <- d[[p]][d$test]
  y_r <- d[[p]][!d$test]
  n_t <- length(y_t)
  n_r <- length(y_r)
  v_t <- if (n_t > 1) stats::var(y_t) else NA_real_
  v_r <- if (n_r > 1) stats::var(y_r) else NA_real_
  if (variance == "welch") {
    se <- sqrt(v_t / n_t + v_r / n_r)
    df <- se^4 / ((v_t / n_t)^2 / (n_t - 1) + (v_r / n_r)^2 / (n_r - 1))
    model <- "parallel groups, Welch's t (unequal variances)"
  } else {
    df <- n_t + n_r - 2
    pooled <- ((n_t - 1) * v_t + (n_r - 1) * v_r) / df
    se <- sqrt(pooled * (1 / n_t + 1 / n_r))
    model <- "parallel groups, pooled variance"
  }
  list(estimate = mean(y_t) - mean(y_r), se = se, df = df, mse = NA_real_,
       n = n_t + n_r, n_by_sequence = sprintf("R %d, T %d", n_r, n_t),
       model = model)
}

# The FDA's reference-scaled analysis works on contrasts within subjects:
# `ilat`, a subject's mean test minus mean reference, and `dlat`, the
# difference of its first two reference values. Each is fitted with a
# sequence effect; the treatment difference is the mean of the sequence
# means, and the reference's within-subject variance half the variance of
# `dlat`.
intra_subject_contrasts <- function(d, p) {
  d <- d[!is.na(d[[p]]), ]
  d <- d[order(d$unit, d$period_code), ]
  mean_t <- tapply(d[[p]][d$test], d$unit[d$test], mean)
  mean_r <- tapply(d[[p]][!d$test], d$unit[!d$test], mean)
  both <- intersect(intersect(names(mean_t), names(mean_r)),
                    as.character(complete_subjects(d)))
  sequence_of <- d$sequence[match(as.integer(both), d$unit)]
  ilat <- sequence_means(mean_t[both] - mean_r[both], sequence_of)
  # One sequence leaves the treatment confounded with the periods.
  if (length(unique(sequence_of)) < 2) ilat$lsmean <- NA_real_
  reference <- d[!d$test, ]
  first_rows <- which(!duplicated(reference$unit))
  later <- which(duplicated(reference$unit))
  second_rows <- later[!duplicated(reference$unit[later])]
  first_rows <- first_rows[match(reference$unit[second_rows], reference$unit[first_rows])]
  dlat <- sequence_means(reference[[p]][first_rows] - reference[[p]][second_rows],
                         reference$sequence[second_rows])
  s2_wr <- if (!is.na(dlat$df)) dlat$mse / 2 else NA_real_
  counts <- table(factor(sequence_of, sort(unique(d$sequence))))
  list(n = length(both), n_by_sequence = paste(names(counts), counts, collapse = ", "),
       estimate = ilat$lsmean, se = ilat$se, df = ilat$df, mse = NA_real_,
       s2_wr = s2_wr, df_wr = dlat$df, model = "intra-subject contrasts (FDA)")
}

# Subjects with a value in every period their sequence has: the FDA
# computes `ilat` from complete subjects only.
complete_subjects <- function(d) {
  count <- table(d$unit)
  sequence <- d$sequence_code[match(as.integer(names(count)), d$unit)]
  planned <- tapply(d$period_code, d$sequence_code, function(x) length(unique(x)))
  as.integer(names(count))[count == planned[as.character(sequence)]]
}

# A one-way fit by sequence: the unweighted mean of the sequence means, its
# standard error, and the residual variance.
sequence_means <- function(value, sequence) {
  n <- table(sequence)
  means <- tapply(value, sequence, mean)
  df <- length(value) - length(n)
  mse <- if (df > 0) sum((value - means[as.character(sequence)])^2) / df else NA_real_
  list(lsmean = mean(means), se = sqrt(mse / length(n)^2 * sum(1 / n)),
       df = if (df > 0) df else NA_real_, mse = mse)
}

# The Type III sum of squares of sequence: the Wald statistic of its
# effects with subjects coded to sum to zero within their sequence, so each
# sequence's mean weighs its subjects alike whatever periods they have.
sequence_type3 <- function(d, y) {
  sequences <- sort(unique(d$sequence_code))
  if (length(sequences) < 2) return(c(rss = 0, rank = 0))
  sum_to_zero <- function(code) {
    levels <- sort(unique(code))
    if (length(levels) < 2) return(NULL)
    stats::contr.sum(length(levels))[match(code, levels), , drop = FALSE]
  }
  subjects <- lapply(sequences, function(s) {
    within <- d$sequence_code == s
    codes <- sum_to_zero(d$unit[within])
    if (is.null(codes)) return(NULL)
    out <- matrix(0, nrow(d), ncol(codes))
    out[within, ] <- codes
    out
  })
  effects <- sum_to_zero(d$sequence_code)
  x <- do.call(cbind, c(list(rep(1, nrow(d)), effects), subjects,
                        list(sum_to_zero(d$period_code), as.double(d$test))))
  fit <- stats::lm.fit(x, y)
  kept <- fit$qr$pivot[seq_len(fit$rank)]
  columns <- match(1 + seq_len(ncol(effects)), kept)
  if (anyNA(columns)) return(c(rss = NA_real_, rank = -ncol(effects)))
  unscaled <- chol2inv(fit$qr$qr[seq_len(fit$rank), seq_len(fit$rank), drop = FALSE])
  b <- fit$coefficients[1 + seq_len(ncol(effects))]
  ss <- drop(t(b) %*% solve(unscaled[columns, columns, drop = FALSE], b))
  c(rss = ss, rank = -ncol(effects))
}

# The analysis of variance of the fixed-effects crossover model, with
# Type III sums of squares: each effect against the model without it.
# Sequence is tested against subjects within sequence, as it varies only
# between subjects.
crossover_anova <- function(d, p) {
  d <- d[!is.na(d[[p]]), ]
  y <- d[[p]]
  rss <- function(...) {
    fit <- stats::lm.fit(do.call(cbind, c(list(rep(1, length(y))), list(...))), y)
    c(rss = sum(fit$residuals^2), rank = fit$rank)
  }
  dummies <- function(f) {
    f <- factor(f)
    if (nlevels(f) < 2) return(NULL)
    stats::model.matrix(~ f)[, -1, drop = FALSE]
  }
  subject <- dummies(d$unit)
  sequence <- dummies(d$sequence)
  period <- dummies(d$period_code)
  treatment <- as.double(d$test)
  full <- rss(subject, period, treatment)
  between <- rss(sequence, period, treatment)
  reduced <- list(
    sequence = sequence_type3(d, y),
    `subject(sequence)` = between - full,
    period = rss(subject, treatment) - full,
    treatment = rss(subject, period) - full
  )
  ss <- vapply(reduced, function(r) r[["rss"]], 0)
  df <- vapply(reduced, function(r) -r[["rank"]], 0)
  residual_df <- length(y) - full[["rank"]]
  ms <- ifelse(c(df, residual_df) > 0, c(ss, full[["rss"]]) / c(df, residual_df),
               NA_real_)
  names(ms) <- c(names(reduced), "residual")
  denominator <- c(ms[["subject(sequence)"]], rep(ms[[5]], 3))
  f <- ms[1:4] / denominator
  denominator_df <- c(df[["subject(sequence)"]], rep(residual_df, 3))
  data.frame(
    source = c(names(reduced), "residual"),
    df = c(df, residual_df),
    ss = c(ss, full[["rss"]]),
    ms = ms,
    f = c(f, NA),
    p = c(ifelse(is.na(f), NA_real_,
                 stats::pf(f, pmax(df, 1), pmax(denominator_df, 1), lower.tail = FALSE)),
          NA),
    stringsAsFactors = FALSE, row.names = NULL
  )
}
