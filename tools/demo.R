# The package's main job on real data: NCA of the Theoph study.
library(quenfold)

theoph <- datasets::Theoph
fit <- nca(theoph, time = "Time", conc = "conc", by = "Subject", dose = 320,
           route = "extravascular")
print(fit)
cat("\n")
print(summary(fit))

png_file <- file.path("man", "figures", "theoph-profiles.png")
dir.create(dirname(png_file), recursive = TRUE, showWarnings = FALSE)
grDevices::png(png_file, width = 1200, height = 900, res = 110)
plot(fit, theoph)
invisible(grDevices::dev.off())
cat("\nProfiles with their terminal fits:", png_file, "\n")
