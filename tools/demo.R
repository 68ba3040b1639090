# The package's main job on real data: NCA of the Theoph study, its summary
# for a report, the PP table and the plots.
#
# Usage: Rscript tools/demo.R [directory for the pictures]
library(quenfold)

theoph <- datasets::Theoph
fit <- nca(theoph, time = "Time", conc = "conc", by = "Subject", dose = 320,
           route = "extravascular",
           units = nca_units(time = "h", conc = "mg/L", dose = "mg"))
print(fit)
cat("\n")
print(format(summary(fit), style = "report")[, 1:7], row.names = FALSE)
cat("\n")
print(utils::head(as_pp(fit, studyid = "THEOPH"), 4), row.names = FALSE)

# The pictures go to the given directory (the README's, for `make figures`)
# or to a temporary one, so a demo leaves the clone clean.
args <- commandArgs(trailingOnly = TRUE)
directory <- if (length(args) > 0) args[[1]] else tempdir()
# Sizes in inches, at 110 pixels an inch.
draw <- function(name, width, height, plot) {
  file <- save_plots(plot, file.path(directory, name), width = width,
                     height = height, res = 110)
  cat("\n", name, ": ", normalizePath(file), sep = "")
}
draw("theoph-profiles.png", 11, 8.2, plot(fit))
draw("theoph-spaghetti.png", 8.2, 5.5, plot(fit, type = "spaghetti"))
cat("\n")
