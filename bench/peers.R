# The three tools, run with the same settings: extravascular, linear up /
# log down, best-fit lambda_z, dose 100 at time 0. Each returns one row per
# subject with AUCLST, AUCIFO and LAMZ.

run_quenfold <- function(d) {
  fit <- quenfold::nca(d, by = "subject", dose = 100)
  data.frame(subject = fit$subject, AUCLST = fit$AUCLST, AUCIFO = fit$AUCIFO,
             LAMZ = fit$LAMZ)
}

run_noncompart <- function(d) {
  fit <- NonCompart::tblNCA(d, key = "subject", colTime = "time",
                            colConc = "conc", dose = 100,
                            adm = "Extravascular", down = "Log",
                            concUnit = "mg/L")
  data.frame(subject = as.integer(as.character(fit$subject)),
             AUCLST = as.numeric(fit$AUCLST), AUCIFO = as.numeric(fit$AUCIFO),
             LAMZ = as.numeric(fit$LAMZ))
}

run_pknca <- function(d) {
  conc <- PKNCA::PKNCAconc(d, conc ~ time | subject)
  doses <- PKNCA::PKNCAdose(
    data.frame(subject = unique(d$subject), time = 0, dose = 100),
    dose ~ time | subject
  )
  intervals <- data.frame(start = 0, end = Inf, auclast = TRUE,
                          aucinf.obs = TRUE, lambda.z = TRUE)
  data <- PKNCA::PKNCAdata(conc, doses, intervals = intervals,
                           options = list(auc.method = "lin up/log down"))
  long <- as.data.frame(suppressMessages(PKNCA::pk.nca(data)))
  subjects <- unique(d$subject)
  pick <- function(code) {
    rows <- long[long$PPTESTCD == code, ]
    rows$PPORRES[match(subjects, rows$subject)]
  }
  data.frame(subject = subjects, AUCLST = pick("auclast"),
             AUCIFO = pick("aucinf.obs"), LAMZ = pick("lambda.z"))
}

# Largest relative difference of a peer from quenfold per figure.
max_relative_difference <- function(ours, peer) {
  peer <- peer[match(ours$subject, peer$subject), ]
  vapply(c("AUCLST", "AUCIFO", "LAMZ"), function(p) {
    a <- ours[[p]]
    b <- peer[[p]]
    if (any(is.na(a) != is.na(b))) return(Inf)
    max(c(0, abs(a - b) / abs(a)), na.rm = TRUE)
  }, numeric(1))
}
