# The boundary with the compiled code: callers of the registered routines,
# and the contract the compiled side publishes (its code tables, the
# settings the study pass reads and the columns it returns), read once at
# load. R states none of it again.

contract <- function() package_state$contract

read_contract <- function() .Call(`_quenfold_nca_contract`)

# The names of codes from the compiled side; NA for a code without a name
# (0, "none").
code_names <- function(codes, table) names(table)[match(codes, table)]

# The callers pass their arguments through unchanged: the exported functions
# validate and coerce first.

qf_curve_area <- function(t, c, method, tmax, lower, upper, aumc) {
  .Call(`_quenfold_qf_curve_area`, t, c, method, tmax, lower, upper, aumc)
}

qf_curve_conc_at <- function(t, c, method, tmax, time) {
  .Call(`_quenfold_qf_curve_conc_at`, t, c, method, tmax, time)
}

qf_fit_line <- function(x, y, w) {
  .Call(`_quenfold_qf_fit_line`, x, y, w)
}

qf_lz_windows <- function(t, c, sizes, weighting) {
  .Call(`_quenfold_qf_lz_windows`, t, c, sizes, weighting)
}

qf_exposure <- function(t, c) {
  .Call(`_quenfold_qf_exposure`, t, c)
}

# All profiles of a study in one call: `time` and `conc` sorted by profile
# and time, profile p holding samples offsets[p] + 1 to offsets[p + 1].
# Returns a list of double vectors, one value per profile in each: one per
# figure (contract()$figures), then one per partial window.
nca_study <- function(time, conc, offsets, settings) {
  .Call(`_quenfold_nca_study`, time, conc, offsets, settings)
}

# A study's samples cut by its dose events (see assign_samples()).
cut_by_doses <- function(order, time, subject, event_time, first, count, window) {
  .Call(`_quenfold_cut_by_doses`, order, time, subject, event_time, first,
        count, window)
}

# The same analysis, reporting what became of each sample in a list of
# vectors named contract()$fates, one value per sample in each: the time
# after dose and the concentration used (doubles), whether pre-dose and in
# the terminal phase (logicals), and the code of the BLQ position
# (contract()$blq_positions, 0 when not BLQ).
nca_sample_fates <- function(time, conc, offsets, settings) {
  .Call(`_quenfold_nca_sample_fates`, time, conc, offsets, settings)
}

# Sums of the runs of `x` (doubles) that `offsets` bound: run r holds
# x[offsets[r] + 1] to x[offsets[r + 1]]. With `running`, the running total
# within its run at every element.
run_sums <- function(x, offsets, running = FALSE) {
  .Call(`_quenfold_run_sums`, x, offsets, running)
}

# Sums of `x` by integer group codes 1..n, each group's values added in
# their order (as rowsum() does, without its hashing).
group_sums <- function(x, group, n) {
  o <- order(group, method = "radix")
  run_sums(as.double(x[o]), c(0L, cumsum(tabulate(group, n))))
}

# The cells of sparse samples, `order` visiting them by group and time (see
# sparse_cells()).
sparse_cell_table <- function(order, group, time, conc) {
  .Call(`_quenfold_sparse_cells`, order, group, time, conc)
}

# Each cell's weight in its group's linear AUCLST and whether it lies in
# the dose-to-TLST window (see auc_window()).
auc_weights <- function(group, time, dose_time, tlst, tolerance) {
  .Call(`_quenfold_auc_weights`, group, time, dose_time, tlst, tolerance)
}

# Each value with its number of decimals (one, or one per value), as
# sprintf("%.*f") writes it; NA and NaN are NA.
fixed_text <- function(x, decimals) {
  .Call(`_quenfold_fixed_text`, as.double(x), as.integer(decimals))
}

# Each value rounded by signif() to `digits` significant digits, written
# with all of them, trailing zeros kept ("5.70"); NA and NaN are NA.
significant_text <- function(x, digits) {
  .Call(`_quenfold_significant_text`, as.double(x), as.integer(digits))
}

# The decimals and significant digits that write every finite non-zero
# value of `x` exactly: decimals past `max_decimals` as max_decimals + 1,
# with NA digits.
recorded_precision <- function(x, max_decimals) {
  .Call(`_quenfold_recorded_precision`, as.double(x), as.integer(max_decimals))
}

# The statistics of each group's known values of each column (times its
# unit `factors`), as R's mean(), sd(), median(), min() and max() give them:
# a list of statistics, each with a value per group and column, the groups
# being runs of `sizes` of `rows`. `asked` names the statistics of each
# column: those not asked for are NA, and so are all but n of a group
# without values.
group_statistics <- function(columns, factors, asked, rows, sizes) {
  .Call(`_quenfold_describe_groups`, columns, as.double(factors), asked,
        as.integer(rows), as.integer(sizes))
}

# A character vector of `pool[codes]` that holds the codes, not the texts:
# columns repeating a few texts on millions of records cost R's garbage
# collector one integer vector, shared by every column of the same codes.
# `pool` may be a list of texts of one length, read as unlist() joins them.
coded_text <- function(pool, codes) {
  if (!is.list(pool)) pool <- as.character(pool)
  .Call(`_quenfold_coded_text`, pool, as.integer(codes))
}

# The records of the parameters that apply to each of `rows` (of `n`), row
# by row and parameter by parameter: `row`, `column` (the parameter),
# `cell`, the place of the value among the parameter columns put end to
# end, and `sequence`, 1, 2, ... within each run of rows of one `owner`
# (a code per row). `masks` has one element per parameter: whether it
# applies to each row, NULL for one that applies to every row.
record_cells <- function(masks, n, rows, owner) {
  .Call(`_quenfold_record_cells`, masks, as.integer(n), as.integer(rows), as.integer(owner))
}

# Each record's value, columns[[column]][row] * factor[column], as
# doubles, for numeric columns of one length.
record_values <- function(columns, column, row, factor) {
  .Call(`_quenfold_record_values`, columns, as.integer(column), as.integer(row),
        as.double(factor))
}
