# Puts the benchmarks' README table (readme.md of `make bench`) into the
# README between its markers `<!-- bench:start -->` and `<!-- bench:end -->`,
# so that the README and bench/results.md come from one run.
#
# Usage: Rscript tools/record-bench.R TABLE.md README.md
args <- commandArgs(trailingOnly = TRUE)
table <- readLines(args[[1]], encoding = "UTF-8")
readme <- readLines(args[[2]], encoding = "UTF-8")
start <- grep("^<!-- bench:start", readme)
end <- grep("^<!-- bench:end", readme)
if (length(start) != 1 || length(end) != 1 || end < start) {
  stop(args[[2]], " needs one <!-- bench:start --> line and one <!-- bench:end --> after it")
}
readme <- c(readme[seq_len(start)], table, readme[end:length(readme)])
writeLines(enc2utf8(readme), args[[2]], useBytes = TRUE)
message("recorded the benchmark table in ", args[[2]])
