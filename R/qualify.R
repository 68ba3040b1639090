#' Qualify this installation of quenfold
#'
#' Runs the installation (IQ), operational (OQ) and, given stored results,
#' performance (PQ) qualification on the installation at hand, and writes
#' a report into `dir`: `quenfold-qualification.html`, a self-contained
#' page; `quenfold-qualification.csv`, one row per case; the same as
#' `quenfold-qualification.json` when jsonlite is installed; and, with
#' `results`, `quenfold-qualification-changes.csv`, every figure of a
#' stored result that changed.
#'
#' * IQ: R meets the version quenfold depends on; each imported package is
#'   installed at the version required; the package was built by this R
#'   (major and minor version) for this platform; and the installed files
#'   match the checksums recorded when it was installed, in the `MD5` file
#'   of the installed package. R writes that file only into Windows binary
#'   packages; the project's own set-up (`make install`, `make demo`)
#'   records it right after installing. Elsewhere the IQ fails saying so,
#'   until the checksums are recorded right after installing, with
#'   `tools:::.installMD5sums(system.file(package = "quenfold"))`. The R
#'   and package versions, platform, compiler (`R CMD config CXX17`) and the
#'   dependencies' versions are reported.
#' * OQ: every reference case shipped in the package's `qualification`
#'   folder: the figures NonCompart and PKNCA computed on its studies
#'   (single doses, steady state, BLQ rules, urine, sparse sampling), those
#'   of BE and replicateBE for bioequivalence, and one-compartment bolus
#'   profiles whose figures are known in closed form. Each case names the
#'   section of `vignette("computations")` (or of the vignette of its
#'   topic) that states its rule, and its relative tolerance. The package's
#'   own test suite runs the same cases.
#' * PQ: each stored result is analysed again from the samples it keeps
#'   (see [update.quenfold_nca()]), and every figure is compared with the
#'   stored one.
#'
#' @param dir The folder to write the report into; created if missing.
#' @param results Stored results of [nca()] for the PQ: paths of RDS files
#'   written by [saveRDS()], results themselves, or a list of either
#'   (named, to name them in the report). `NULL` runs no PQ; an empty
#'   list is refused. A stored figure taken out of a result, or a profile
#'   listed twice, fails.
#' @param tolerance The relative difference, from 0 to below 1, the PQ
#'   accepts between a stored figure and the one computed now; 0, the
#'   default, asks for identical figures.
#' @return Invisibly, a data frame of the cases, one row per case: `id`,
#'   `stage` (`"IQ"`, `"OQ"` or `"PQ"`), `source`, `rule`, `expected`,
#'   `obtained` (both as text, numbers to 15 significant digits),
#'   `tolerance` (relative; `NA` where the comparison is exact) and `pass`.
#'   Its attributes: `summary`, one line per stage, as a validation plan
#'   may cite it; `installation`, the facts the IQ reports; `changes`, the
#'   PQ's changed figures; `files`, the paths written. The summary lines
#'   are also shown as a message.
#' @examples
#' \donttest{
#' fit <- nca(datasets::Theoph, time = "Time", by = "Subject", dose = 320)
#' cases <- qualify(tempfile("qualification"), results = list(theoph = fit))
#' attr(cases, "summary")
#' }
#' @export
qualify <- function(dir, results = NULL, tolerance = 0) {
  check_qualify_dir(dir)
  stored <- stored_results(results)
  if (!is.numeric(tolerance) || length(tolerance) != 1 || is.na(tolerance) ||
      tolerance < 0 || tolerance >= 1) {
    abort_arg("`tolerance` must be one relative difference from 0 to below 1, not %s.",
              deparse_short(tolerance))
  }
  installation <- installation_facts()
  pq <- pq_run(stored, tolerance)
  cases <- rbind(iq_cases(), oq_cases(), pq$cases)
  summary <- qualification_summary(cases, installation, stored)
  files <- write_qualification(dir, cases, summary, installation, pq$changes)
  inform_arg("%s", paste(summary, collapse = "\n"))
  invisible(structure(cases, summary = summary, installation = installation,
                      changes = pq$changes, files = files))
}

check_qualify_dir <- function(dir) {
  if (!is.character(dir) || length(dir) != 1 || is.na(dir) || !nzchar(dir)) {
    abort_arg("`dir` must be the path of one folder, not %s.",
              deparse_short(dir))
  }
  if (file.exists(dir) && !dir.exists(dir)) {
    abort_arg("`dir` is a file, not a folder: %s.", dir)
  }
  # Found before the cases run, not when the report cannot be written.
  if (!dir.exists(dir) && !dir.create(dir, showWarnings = FALSE, recursive = TRUE) ||
      file.access(dir, 2) != 0) {
    abort_arg("`dir` cannot be created or written: %s.", dir)
  }
}

deparse_short <- function(x) {
  paste(utils::head(deparse(x, width.cutoff = 60), 1), collapse = "")
}

# The cases of a stage, one row each. Figures are kept as text with 15
# significant digits, so that the CSV and the page show what was compared.
qualification_cases <- function(id, stage, source, rule, expected, obtained,
                                tolerance, pass) {
  n <- length(id)
  data.frame(id = id, stage = rep_len(stage, n), source = rep_len(source, n),
             rule = rep_len(rule, n),
             expected = rep_len(case_text(expected), n),
             obtained = rep_len(case_text(obtained), n),
             tolerance = rep_len(as.numeric(tolerance), n),
             pass = rep_len(as.logical(pass), n), stringsAsFactors = FALSE)
}

# Numbers to 15 significant digits, without formatC()'s padding to a
# common width.
case_text <- function(x) {
  if (is.numeric(x)) trimws(formatC(x, digits = 15, format = "g")) else as.character(x)
}

# One line per stage, as a validation plan may cite it.
qualification_summary <- function(cases, installation, stored) {
  facts <- stats::setNames(installation$value, installation$fact)
  run <- sprintf("on %s, quenfold %s, R %s (%s)", format(Sys.Date()),
                 facts[["quenfold version"]], facts[["R version"]],
                 facts[["platform"]])
  counted <- function(stage, what) {
    s <- cases[cases$stage == stage, ]
    sprintf("%s: %d of %d %s passed%s %s", stage, sum(s$pass %in% TRUE),
            nrow(s), what, if (stage == "OQ") paste0(" against ",
            paste(oq_peers(), collapse = ", ")) else "", run)
  }
  pq <- if (length(stored) == 0) paste("PQ: no stored results given", run) else
    sprintf("%s (%d stored results)", counted("PQ", "figures"), length(stored))
  c(counted("IQ", "checks"), counted("OQ", "cases"), pq)
}
