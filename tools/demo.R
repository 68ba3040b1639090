# The package's main job on real data: NCA of the Theoph study.
library(quenfold)

theoph <- datasets::Theoph
fit <- nca(theoph, time = "Time", conc = "conc", by = "Subject", dose = 320,
           route = "extravascular")
print(fit)
cat("\n")
print(summary(fit))

# The picture goes to the given file (the README's figure, for
# `make figures`) or to a temporary one, so a demo leaves the clone clean.
args <- commandArgs(trailingOnly = TRUE)
png_file <- if (length(args) > 0) args[[1]] else
  file.path(tempdir(), "theoph-profiles.png")
grDevices::png(png_file, width = 1200, height = 900, res = 110)
plot(fit, theoph)
invisible(grDevices::dev.off())
cat("\nProfiles with their terminal fits:", normalizePath(png_file), "\n")
