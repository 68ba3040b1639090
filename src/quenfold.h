// Declarations shared by the computational source and the call wrappers.
#ifndef QUENFOLD_H
#define QUENFOLD_H

#include <Rcpp.h>

double qf_seg_auc(double t1, double c1, double t2, double c2, bool use_log);
double qf_seg_aumc(double t1, double c1, double t2, double c2, bool use_log);

// Stops with an R error when `t` and `c` differ in length, and gives NA for a NaN `time`.
double qf_curve_conc_at(Rcpp::NumericVector t, Rcpp::NumericVector c,
                        int method, double tmax, double time);
double qf_curve_area(Rcpp::NumericVector t, Rcpp::NumericVector c, int method,
                     double tmax, double lower, double upper, bool aumc);
Rcpp::NumericVector qf_exposure(Rcpp::NumericVector t, Rcpp::NumericVector c);

// A `w` of NULL means no weights. The six results are unnamed and read by position: intercept,
// slope, r2, adj_r2, slope_se, df.
Rcpp::NumericVector qf_fit_line(Rcpp::NumericVector x, Rcpp::NumericVector y,
                                Rcpp::Nullable<Rcpp::NumericVector> w);
Rcpp::NumericMatrix qf_lz_windows(Rcpp::NumericVector t, Rcpp::NumericVector c,
                                  Rcpp::IntegerVector sizes, int weighting);

#endif
