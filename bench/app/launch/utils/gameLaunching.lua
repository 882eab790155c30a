launching = true
