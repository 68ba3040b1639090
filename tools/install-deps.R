# Installs what quenfold's checks need and this machine lacks: the system
# tools (pandoc and qpdf, which R CMD check needs for README.md, NEWS.md and
# the vignettes), the R packages named in DESCRIPTION, plus any given on the
# command line. Debian's packages are used where apt can install them (as
# root), CRAN for the rest of the R packages.
#
# Usage: Rscript tools/install-deps.R [extra-package ...] [apt:debian-package ...]
# An `apt:` argument names a Debian package a target needs (the browser of
# the app tests, the libraries its R packages build against), installed
# first when it is missing.
#
#        Rscript tools/install-deps.R --lib=DIR [package ...] [apt:debian-package ...]
# installs the R packages from CRAN into DIR alone (created if need be), never
# through apt, which would put them in R's system library: what a target
# needs for itself only (the benchmarks' peers) stays out of the library
# every other target sees. Only the package's own hard dependencies are taken
# from DESCRIPTION then, and the check tools are not installed.

description_packages <- function(path = "DESCRIPTION",
                                 fields = c("Depends", "Imports", "LinkingTo", "Suggests")) {
  desc <- read.dcf(path, fields = fields)
  entries <- unlist(strsplit(desc[!is.na(desc)], ","))
  names <- trimws(sub("\\(.*$", "", entries))
  setdiff(names[nzchar(names)], "R")
}

# Whether a package is installed, not whether it loads: loading all of them
# would cost every `make` target a couple of seconds.
missing_packages <- function(pkgs) {
  pkgs[!nzchar(vapply(pkgs, function(p) system.file(package = p), ""))]
}

system_tools <- c(pandoc = "pandoc", qpdf = "qpdf")

can_apt <- function() {
  nzchar(Sys.which("apt-get")) &&
    identical(unname(Sys.info()[["effective_user"]]), "root")
}

# On a fresh machine apt's lists may be empty: refresh them before looking.
apt_update <- function() system2("apt-get", c("update", "-q"))

apt_install <- function(debs) {
  message("Installing from Debian: ", paste(debs, collapse = " "))
  system2("apt-get", c("install", "-y", "-q", "--no-install-recommends", debs),
          env = "DEBIAN_FRONTEND=noninteractive")
}

install_system_tools <- function() {
  missing <- system_tools[!nzchar(Sys.which(names(system_tools)))]
  if (length(missing) == 0) return(invisible())
  if (!can_apt()) {
    stop("missing system tools (install them first): ",
         paste(names(missing), collapse = ", "))
  }
  apt_update()
  if (apt_install(unname(missing)) != 0) {
    stop("apt-get could not install: ", paste(missing, collapse = " "))
  }
}

install_with_apt <- function(pkgs) {
  if (!can_apt() || length(pkgs) == 0) return(invisible())
  apt_update()
  debs <- paste0("r-cran-", tolower(pkgs))
  available <- debs[vapply(debs, function(deb) {
    out <- suppressWarnings(system2("apt-cache", c("show", deb),
                                    stdout = FALSE, stderr = FALSE))
    out == 0
  }, logical(1))]
  if (length(available) > 0) apt_install(available)
}

install_from_cran <- function(pkgs, lib = .libPaths()[1]) {
  if (length(pkgs) == 0) return(invisible())
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos[["CRAN"]]), "@CRAN@")) {
    utils::chooseCRANmirror(graphics = FALSE, ind = 1)
  }
  message("Installing from CRAN: ", paste(pkgs, collapse = " "))
  utils::install.packages(pkgs, lib = lib, quiet = TRUE)
}

debian_installed <- function(deb) {
  status <- suppressWarnings(system2("dpkg-query", c("-W", shQuote("-f=${Status}"), deb),
                                     stdout = TRUE, stderr = FALSE))
  any(grepl("ok installed", status))
}

install_debian_packages <- function(debs) {
  missing <- debs[!vapply(debs, debian_installed, logical(1))]
  if (length(missing) == 0) return(invisible())
  if (!can_apt()) {
    stop("missing Debian packages (install them first): ",
         paste(missing, collapse = ", "))
  }
  apt_update()
  if (apt_install(missing) != 0) {
    stop("apt-get could not install: ", paste(missing, collapse = " "))
  }
}

arguments <- commandArgs(trailingOnly = TRUE)
lib <- sub("^--lib=", "", grep("^--lib=", arguments, value = TRUE))
arguments <- grep("^--lib=", arguments, value = TRUE, invert = TRUE)
debian <- startsWith(arguments, "apt:")
if (length(lib) == 0) install_system_tools()
install_debian_packages(sub("^apt:", "", arguments[debian]))
if (length(lib) > 0) {
  lib <- normalizePath(lib[[length(lib)]], mustWork = FALSE)
  dir.create(lib, recursive = TRUE, showWarnings = FALSE)
  .libPaths(c(lib, .libPaths()))
  hard <- setdiff(description_packages(fields = c("Depends", "Imports", "LinkingTo")),
                  rownames(utils::installed.packages(priority = "base")))
  todo <- missing_packages(unique(c(hard, arguments[!debian])))
  install_from_cran(todo, lib = lib)
} else {
  wanted <- unique(c(description_packages(), arguments[!debian]))
  todo <- missing_packages(wanted)
  install_with_apt(todo)
  install_from_cran(missing_packages(todo))
}
still_missing <- missing_packages(todo)
if (length(still_missing) > 0) {
  stop("could not install: ", paste(still_missing, collapse = ", "))
}
