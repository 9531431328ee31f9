// PDF report sections the driver and main call, declared here until the PDF
// headers declare them (then the line here goes).
#pragma once

#include "pdf/pdf_bayes.h"
#include "pdf/pdf_report.h"
#include "pdf/pretty.h"

struct options;
struct world;
struct data;

