return "old"
