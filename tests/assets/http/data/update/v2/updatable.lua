return "new"
