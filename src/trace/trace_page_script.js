// page-side trace script
