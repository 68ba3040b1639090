# The package's main job on real data: areas of the Theoph profiles.
library(quenfold)
ns <- asNamespace("quenfold")
theoph <- datasets::Theoph
profiles <- split(theoph, theoph$Subject)
auclast <- vapply(profiles, function(p) {
  ns$qf_exposure(p$Time, p$conc)[["auclast"]]
}, numeric(1))
print(data.frame(Subject = names(auclast), AUCLST = auclast), row.names = FALSE)
