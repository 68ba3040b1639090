# Installs the R packages that quenfold needs and this machine lacks: those
# named in DESCRIPTION, plus any given on the command line. Debian's prebuilt
# r-cran-* packages are used where apt can install them (as root), CRAN for
# the rest.
#
# Usage: Rscript tools/install-deps.R [extra-package ...]

description_packages <- function(path = "DESCRIPTION") {
  fields <- c("Depends", "Imports", "LinkingTo", "Suggests")
  desc <- read.dcf(path, fields = fields)
  entries <- unlist(strsplit(desc[!is.na(desc)], ","))
  names <- trimws(sub("\\(.*$", "", entries))
  setdiff(names[nzchar(names)], "R")
}

missing_packages <- function(pkgs) {
  pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
}

install_with_apt <- function(pkgs) {
  can_apt <- nzchar(Sys.which("apt-get")) &&
    identical(unname(Sys.info()[["effective_user"]]), "root")
  if (!can_apt || length(pkgs) == 0) return(invisible())
  system2("apt-get", c("update", "-q"))
  debs <- paste0("r-cran-", tolower(pkgs))
  available <- debs[vapply(debs, function(deb) {
    out <- suppressWarnings(system2("apt-cache", c("show", deb),
                                    stdout = FALSE, stderr = FALSE))
    out == 0
  }, logical(1))]
  if (length(available) == 0) return(invisible())
  message("Installing from Debian: ", paste(available, collapse = " "))
  system2("apt-get", c("install", "-y", "-q", "--no-install-recommends",
                       available),
          env = "DEBIAN_FRONTEND=noninteractive")
}

install_from_cran <- function(pkgs) {
  if (length(pkgs) == 0) return(invisible())
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos[["CRAN"]]), "@CRAN@")) {
    utils::chooseCRANmirror(graphics = FALSE, ind = 1)
  }
  message("Installing from CRAN: ", paste(pkgs, collapse = " "))
  utils::install.packages(pkgs, quiet = TRUE)
}

wanted <- unique(c(description_packages(), commandArgs(trailingOnly = TRUE)))
todo <- missing_packages(wanted)
install_with_apt(todo)
install_from_cran(missing_packages(todo))
still_missing <- missing_packages(todo)
if (length(still_missing) > 0) {
  stop("could not install: ", paste(still_missing, collapse = ", "))
}
